// RANSAC for one circle among outliers: minimal samples of three points,
// consensus by orthogonal distance, the adaptive trial count, and the final
// geometric fit on the inliers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "errors/expected.h"
#include "errors/invalid_argument.h"
#include "fitting/circle_fit.h"

namespace curvalo::fitting {

struct RansacSettings {
  double threshold = 0.0;          // largest orthogonal distance of an inlier; > 0
  std::int64_t max_trials = 1000;  // >= 1
  double stop_probability = 0.99;  // in [0, 1]
  std::uint64_t seed = 0;          // the generator's seed (the binding draws one for None)
};

struct RansacFit {
  CircleFit circle;                   // the geometric fit to the inliers
  std::vector<std::uint8_t> inliers;  // 1 for the points of the best consensus
  std::int64_t trials = 0;            // samples drawn
};

// Draws samples of three distinct points with the module's own generator
// (fitting/random.h), so one seed gives the same bits on every machine. A
// sample's circle scores the points within `threshold` of it; the best
// consensus is the largest, ties going to the smaller sum of squared
// distances of its inliers, then to the earlier sample. After each new best
// of m inliers out of n, the trials stop once (1 - (m/n)^3)^trials <=
// 1 - stop_probability, and at max_trials in any case. Samples that fix no
// circle (collinear or coincident points) count as trials and score
// nothing. Circles and distances are computed in the cloud's centred,
// scaled frame (cloud.h), against threshold / scale there. The result is the
// geometric fit to the best consensus, in the caller's coordinates.
//
// Errors (InvalidArgument, messages.h), in this order: a bad setting,
// lengths that differ, fewer than 3 points, a non-finite coordinate, no
// consensus of at least 3 points (points all in one place included), and
// the refit's own errors. The spans must not change during
// the call; the work is reported to cancellation::note_work.
errors::Expected<RansacFit, errors::InvalidArgument> ransac_circle(std::span<const double> xs,
                                                                   std::span<const double> ys,
                                                                   const RansacSettings& settings);

}  // namespace curvalo::fitting
