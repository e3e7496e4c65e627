#include "circle_fit/fits.h"
#include "errors/internal_failure.h"

namespace curvalo::circle_fit {

Point fit_lsq(std::vector<double>, std::vector<double>, const FitCircleParams&) {
  errors::fail("not yet implemented");
}

}  // namespace curvalo::circle_fit
