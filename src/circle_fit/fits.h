// The three circle fits. Each returns the centre [cx, cy] only.
#pragma once

#include <cstdint>
#include <vector>

#include "circle_fit/circle.h"
#include "circle_fit/coordinates.h"
#include "circle_fit/fit_circle_params.h"
#include "errors/expected.h"
#include "errors/invalid_argument.h"

namespace curvalo::circle_fit {

// The centroid of the points.
Point fit_geometrical(Coordinates xs, Coordinates ys);

// Least squares on the spread statistic, by Nelder-Mead or L-BFGS as
// `params.method` says. Writes the length and size warnings to standard
// error; throws InternalFailure for every failure.
Point fit_lsq(Coordinates xs, Coordinates ys, const FitCircleParams& params);

// The simplex Nelder-Mead starts from: n_vertices points at equal angles, the
// first at angle 0, on the circle about the centroid whose radius is five
// times the spread statistic there. A count of zero or less gives no vertex
// at all, which the optimiser refuses.
std::vector<Point> initial_simplex(const Circle& circle, std::int8_t n_vertices);

// Taubin's algebraic fit solved by SVD. Refuses an empty point cloud;
// throws InternalFailure for the failures of the linear algebra.
errors::Expected<Point, errors::InvalidArgument> taubin_svd(Coordinates xs, Coordinates ys);

}  // namespace curvalo::circle_fit
