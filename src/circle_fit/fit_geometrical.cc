#include "circle_fit/fits.h"

namespace curvalo::circle_fit {

Point fit_geometrical(const std::vector<double>& xs, const std::vector<double>& ys) noexcept {
  return centroid(xs, ys);
}

}  // namespace curvalo::circle_fit
