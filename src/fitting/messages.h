// Every text the fits of curvalo_fit report to their callers, in one place.
// The binding raises each as ValueError(text); the batch records them per
// cloud. Callers may match them, so they do not change.
#pragma once

#include <string_view>

namespace curvalo::fitting::messages {

// The point cloud.
inline constexpr std::string_view kLengthsDiffer = "xs and ys differ in length";
inline constexpr std::string_view kWeightLengthDiffers = "weights and xs differ in length";
inline constexpr std::string_view kLabelLengthDiffers = "labels and xs differ in length";
inline constexpr std::string_view kTooFewPoints = "a circle needs at least 3 points";
inline constexpr std::string_view kNonFiniteCoordinate = "a coordinate is not finite";
inline constexpr std::string_view kNonFiniteWeight = "a weight is not finite";
inline constexpr std::string_view kNegativeWeight = "a weight is negative";
inline constexpr std::string_view kTooFewWeighted = "fewer than 3 points have a positive weight";
inline constexpr std::string_view kCoincident =
    "the points fix no finite circle: they all coincide";
inline constexpr std::string_view kNoFiniteCircle =
    "the points fix no finite circle: they are collinear or lie on fewer than 3 distinct places";
inline constexpr std::string_view kTooLarge = "the coordinates are too large to fit";

// The settings.
inline constexpr std::string_view kUnknownMethod =
    "method must be 'geometric', 'hyper' or 'taubin'";
inline constexpr std::string_view kWorkers = "workers must be a positive integer or -1";
inline constexpr std::string_view kThreshold = "threshold must be positive and finite";
inline constexpr std::string_view kMaxTrials = "max_trials must be at least 1";
inline constexpr std::string_view kStopProbability = "stop_probability must be between 0 and 1";

// RANSAC.
inline constexpr std::string_view kNoConsensus = "no circle has at least 3 points within threshold";

// Ellipses.
inline constexpr std::string_view kTooFewEllipsePoints = "an ellipse needs at least 5 points";
inline constexpr std::string_view kNoEllipse = "the points fix no ellipse";
inline constexpr std::string_view kBadBox =
    "an ellipse's box needs a finite centre and angle and finite, positive width and height";
inline constexpr std::string_view kBadEllipse =
    "an ellipse needs a finite centre and angle and finite, positive semi-axes";

}  // namespace curvalo::fitting::messages
