// fit_circle: the checks and the frame, one of the three fits, then the
// residual and the standard errors in the caller's units.
#include "fitting/circle_fit.h"

#include <cmath>
#include <limits>

#include "fitting/cloud.h"
#include "fitting/frame_circle.h"
#include "fitting/messages.h"
#include "fitting/pairs.h"
#include "fitting/small_matrix.h"

namespace curvalo::fitting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sums of the residuals and of the normal matrix.
enum : std::size_t { kW, kWd2, kN00, kN01, kN02, kN11, kN12, kN22, kSums };

// The result in the caller's units, with rms and the standard errors at the
// circle: J_i = -((x_i - a) / rho_i, (y_i - b) / rho_i, 1) and sigma^2 =
// sum w d^2 / (n - 3). Both scale with the frame, so they are computed there.
CircleFit finish(const Cloud& cloud, const FrameCircle& circle) {
  const std::size_t n = cloud.size();
  const auto sums = accumulate_pairs<kSums>(cloud, [&](auto& a, auto x, auto y, auto w) {
    const auto dx = x - circle.a, dy = y - circle.b;
    const auto rho = root(dx * dx + dy * dy);
    const auto d = rho - circle.r;
    a[kW] += w;
    a[kWd2] += w * (d * d);
    const auto j0 = dx / rho, j1 = dy / rho;
    const auto wj0 = w * j0, wj1 = w * j1;
    a[kN00] += wj0 * j0;
    a[kN01] += wj0 * j1;
    a[kN02] += wj0;
    a[kN11] += wj1 * j1;
    a[kN12] += wj1;
    a[kN22] += w;
  });
  const double sw = sums[kW], swd2 = sums[kWd2];
  const Mat<3> normal = {{{sums[kN00], sums[kN01], sums[kN02]},
                          {sums[kN01], sums[kN11], sums[kN12]},
                          {sums[kN02], sums[kN12], sums[kN22]}}};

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
