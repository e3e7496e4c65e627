// The single circle fits of curvalo_fit: geometric (Levenberg-Marquardt on
// the orthogonal distances), Hyper and Taubin, each weighted if asked, with
// the radius, the residual and the standard errors of every result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "errors/expected.h"
#include "errors/invalid_argument.h"

namespace curvalo::fitting {

enum class CircleMethod {
  kGeometric,  // least squares of the orthogonal distances, started from Hyper
  kHyper,      // Al-Sharadqah and Chernov (2009)
  kTaubin,     // Taubin (1991)
};

// "geometric", "hyper" or "taubin"; nullopt for any other text (the binding
// raises messages::kUnknownMethod).
std::optional<CircleMethod> parse_circle_method(std::string_view name) noexcept;

// A fitted circle in the caller's coordinates.
struct CircleFit {
  double cx = 0.0;
  double cy = 0.0;
  double radius = 0.0;
  // sqrt(sum w_i d_i^2 / sum w_i), d_i the orthogonal distance of point i.
  double rms = 0.0;
  // Standard errors of (cx, cy, radius): the square roots of the diagonal of
  // sigma^2 (J^T W J)^-1 at the result, J the Jacobian of the orthogonal
  // distances with respect to (cx, cy, radius), sigma^2 = sum w_i d_i^2 /
  // (n - 3), n the number of points of positive weight. The weights enter
  // relative to their largest, which leaves this unchanged. NaN for n <= 3.
  std::array<double, 3> standard_errors{};
  // Levenberg-Marquardt iterations (Jacobians evaluated); 0 for the
  // algebraic fits.
  std::int64_t iterations = 0;
  // False when the geometric fit stopped at its iteration cap; the
  // algebraic fits always converge.
  bool converged = true;
};

using CircleResult = errors::Expected<CircleFit, errors::InvalidArgument>;

// The iteration cap of the geometric fit. Where the residuals are large (an
// outlier far from the circle) Gauss-Newton converges only linearly, with
// rates up to about 0.95 per step; the cap leaves room for that.
inline constexpr std::int64_t kMaxGeometricIterations = 500;

// Fits one circle to the points (xs[i], ys[i]). `weights` is empty for unit
// weights, or holds one finite, non-negative weight per point; a point of
// weight 0 takes no part in the fit. Returns an InvalidArgument with a text
// of messages.h for lengths that differ, fewer than 3 points, a non-finite
// coordinate or weight, a negative weight, fewer than 3 points of positive
// weight, and points that fix no finite circle (all coincident, collinear,
// or on fewer than three distinct places).
//
// The spans are read several times: they must not change during the call
// (the binding hands over memory the call owns). Long loops report their
// work to cancellation::note_work, so the check installed on this thread
// runs and may unwind by cancellation::Interrupted. The result is the same
// bits on every machine: only +, -, *, / and sqrt, in a fixed order.
CircleResult fit_circle(std::span<const double> xs, std::span<const double> ys,
                        std::span<const double> weights, CircleMethod method);

}  // namespace curvalo::fitting
