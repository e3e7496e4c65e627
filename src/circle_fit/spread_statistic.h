// The spread statistic of the circle model, evaluated for up to four centres
// in one pass over the points.
#pragma once

#include <cstddef>
#include <span>

#include "circle_fit/circle_kernels.h"
#include "circle_fit/coordinates.h"
#include "circle_fit/point.h"

namespace curvalo::circle_fit {

// Centres evaluated together in one pass, at most.
inline constexpr std::size_t kFusedCentres = 4;

// The doubles of working storage an evaluation about `centres` centres of
// `points` points needs: one per point and centre, in whole blocks.
constexpr std::size_t statistic_work_size(std::size_t points, std::size_t centres) noexcept {
  return (points + kStatisticBlock - 1) / kStatisticBlock * kStatisticBlock * centres;
}

// costs[k] = the spread statistic about centres[k] over the first
// min(xs.size(), ys.size()) points, for up to kFusedCentres centres. Each
// centre has its own sums, taken from +0.0 in index order, so every cost has
// the bits of an evaluation on its own. `work` holds statistic_work_size
// doubles. Runs the kernels this processor runs best.
void spread_statistics(Coordinates xs, Coordinates ys, std::span<const Point> centres,
                       std::span<double> costs, std::span<double> work);

// The same with the variant `kernels`, which must run here: the same bits.
void spread_statistics(const CircleKernels& kernels, Coordinates xs, Coordinates ys,
                       std::span<const Point> centres, std::span<double> costs,
                       std::span<double> work);

}  // namespace curvalo::circle_fit
