// The circle fits inside the working frame of a Cloud (cloud.h), shared by
// fit_circle, the batch and RANSAC's refit.
#pragma once

#include <cstdint>

#include "errors/expected.h"
#include "errors/invalid_argument.h"
#include "fitting/cloud.h"

namespace curvalo::fitting {

// A circle in the frame's coordinates.
struct FrameCircle {
  double a = 0.0, b = 0.0;  // centre
  double r = 0.0;           // radius
};

using FrameResult = errors::Expected<FrameCircle, errors::InvalidArgument>;

// The largest radius a fit returns, in units of the cloud's spread (its
// root mean squared distance from the centroid). Beyond it the sagitta of
// the points is below about 1e-8 of their extent: the points lie on a line
// as far as their rounding can tell, and no circle is fixed by them.
inline constexpr double kMaxFrameRadius = 1e8;

// The circle (a, b, r), or messages::kNoFiniteCircle when r is not finite,
// not positive or beyond kMaxFrameRadius.
FrameResult finite_circle(double a, double b, double r);

// Taubin's fit and Al-Sharadqah and Chernov's Hyper fit.
FrameResult taubin_fit(const Cloud& cloud);
FrameResult hyper_fit(const Cloud& cloud);

struct GeometricRun {
  FrameCircle circle;
  std::int64_t iterations = 0;
  bool converged = false;
};

// Levenberg-Marquardt on the weighted orthogonal distances from `start`.
errors::Expected<GeometricRun, errors::InvalidArgument> geometric_fit(const Cloud& cloud,
                                                                      FrameCircle start,
                                                                      std::int64_t max_iterations);

}  // namespace curvalo::fitting
