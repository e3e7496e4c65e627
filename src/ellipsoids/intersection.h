// The overlap test of two ellipses: the cost model K(s) and the search
// that minimises it over s in [0, 1].
#pragma once

#include <optional>

#include "ellipsoids/ellipsoid.h"
#include "errors/expected.h"
#include "errors/optim_error.h"

namespace curvalo::ellipsoids {

// The lowest K(s) the golden-section search met; K < 0 means the ellipses
// are disjoint. Without parameters the tolerance is 0.0001. A tolerance that
// is zero or negative is refused with LSQError before any evaluation.
errors::Expected<double, errors::LSQError> check_ellipsoid_intersection(
    const Ellipsoid& a, const Ellipsoid& b,
    const std::optional<EllipsoidIntersectionParameters>& parameters);

}  // namespace curvalo::ellipsoids
