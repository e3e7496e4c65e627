// The spread statistic of the circle model, evaluated for up to four centres
// in one pass over the points.
#pragma once

#include <cstddef>
#include <span>

#include "circle_fit/coordinates.h"
#include "circle_fit/point.h"

namespace curvalo::circle_fit {

// Centres evaluated together in one pass, at most.
inline constexpr std::size_t kFusedCentres = 4;

// costs[k] = the spread statistic about centres[k] over the first
// min(xs.size(), ys.size()) points, for up to kFusedCentres centres. Each
// centre has its own sums, taken from +0.0 in index order, so every cost has
// the bits of an evaluation on its own. `work` holds one double per point
// and centre.
void spread_statistics(Coordinates xs, Coordinates ys, std::span<const Point> centres,
                       std::span<double> costs, std::span<double> work);

}  // namespace curvalo::circle_fit
