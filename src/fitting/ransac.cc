// ransac_circle: samples, consensus, the adaptive stop and the refit.
#include "fitting/ransac.h"

#include "errors/internal_failure.h"

namespace curvalo::fitting {

errors::Expected<RansacFit, errors::InvalidArgument> ransac_circle(std::span<const double>,
                                                                   std::span<const double>,
                                                                   const RansacSettings&) {
  errors::fail("ransac_circle: not yet implemented");
}

}  // namespace curvalo::fitting
