#include "ellipsoids/intersection.h"
#include "errors/internal_failure.h"

namespace curvalo::ellipsoids {

errors::Expected<double, errors::LSQError> check_ellipsoid_intersection(
    const Ellipsoid&, const Ellipsoid&, const std::optional<EllipsoidIntersectionParameters>&) {
  errors::fail("not yet implemented");
}

}  // namespace curvalo::ellipsoids
