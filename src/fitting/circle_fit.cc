// fit_circle: the checks and the frame, one of the three fits, then the
// residual and the standard errors in the caller's units.
#include "fitting/circle_fit.h"

#include <cmath>
#include <limits>

#include "fitting/cloud.h"
#include "fitting/frame_circle.h"
#include "fitting/messages.h"
#include "fitting/small_matrix.h"

namespace curvalo::fitting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The result in the caller's units, with rms and the standard errors at the
// circle: J_i = -((x_i - a) / rho_i, (y_i - b) / rho_i, 1) and sigma^2 =
// sum w d^2 / (n - 3). Both scale with the frame, so they are computed there.
CircleFit finish(const Cloud& cloud, const FrameCircle& circle) {
  const std::size_t n = cloud.size();
  double sw = 0.0, swd2 = 0.0;
  Mat<3> normal{};
  for_blocks(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const double dx = cloud.x[i] - circle.a, dy = cloud.y[i] - circle.b;
      const double rho = std::sqrt(dx * dx + dy * dy);
      const double d = rho - circle.r;
      const double w = cloud.w[i];
      sw += w;
      swd2 += w * (d * d);
      const Vec<3> j = {dx / rho, dy / rho, 1.0};
      for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = r; k < 3; ++k) normal[r][k] += w * j[r] * j[k];
    }
  });
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t k = 0; k < r; ++k) normal[r][k] = normal[k][r];

  CircleFit out;
  out.cx = cloud.mx + cloud.scale * circle.a;
  out.cy = cloud.my + cloud.scale * circle.b;
  out.radius = cloud.scale * circle.r;
  out.rms = cloud.scale * std::sqrt(swd2 / sw);
  out.standard_errors = {kNaN, kNaN, kNaN};
  Mat<3> l;
  if (n > 3 && cholesky<3>(normal, l)) {
    const double sigma2 = swd2 / static_cast<double>(n - 3);
    for (std::size_t k = 0; k < 3; ++k) {
      Vec<3> unit{};
      unit[k] = 1.0;
      const double inverse_kk = cholesky_solve<3>(l, unit)[k];
      out.standard_errors[k] = cloud.scale * std::sqrt(sigma2 * inverse_kk);
    }
  }
  return out;
}

}  // namespace

std::optional<CircleMethod> parse_circle_method(std::string_view name) noexcept {
  if (name == "geometric") return CircleMethod::kGeometric;
  if (name == "hyper") return CircleMethod::kHyper;
  if (name == "taubin") return CircleMethod::kTaubin;
  return std::nullopt;
}

CircleResult fit_circle(std::span<const double> xs, std::span<const double> ys,
                        std::span<const double> weights, CircleMethod method) {
  auto made = make_cloud(xs, ys, weights, 3, messages::kTooFewPoints);
  if (!made) return errors::unexpected(std::move(made).error());
  const Cloud& cloud = made.value();
  if (method == CircleMethod::kTaubin) {
    const auto circle = taubin_fit(cloud);
    if (!circle) return errors::unexpected(circle.error());
    return finish(cloud, circle.value());
  }
  const auto start = hyper_fit(cloud);
  if (!start) return errors::unexpected(start.error());
  if (method == CircleMethod::kHyper) return finish(cloud, start.value());
  const auto run = geometric_fit(cloud, start.value(), kMaxGeometricIterations);
  if (!run) return errors::unexpected(run.error());
  CircleFit out = finish(cloud, run.value().circle);
  out.iterations = run.value().iterations;
  out.converged = run.value().converged;
  return out;
}

}  // namespace curvalo::fitting
