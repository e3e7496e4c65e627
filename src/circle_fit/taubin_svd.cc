#include "circle_fit/fits.h"
#include "errors/internal_failure.h"

namespace curvalo::circle_fit {

errors::Expected<Point, errors::InvalidArgument> taubin_svd(const std::vector<double>&,
                                                            const std::vector<double>&) {
  errors::fail("not yet implemented");
}

}  // namespace curvalo::circle_fit
