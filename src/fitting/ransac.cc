// ransac_circle: samples, consensus, the adaptive stop and the refit. The
// samples and the consensus work in the cloud's frame (cloud.h), where the
// circle through three points is well conditioned; the refit takes the
// inliers in the caller's coordinates.
#include "fitting/ransac.h"

#include <cmath>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/frame_circle.h"
#include "fitting/messages.h"
#include "fitting/random.h"

namespace curvalo::fitting {
namespace {

// Three points whose circle's determinant is below this, relative to the
// product of the two sides at the first point, are taken as collinear.
constexpr double kCollinear = 1e-12;

// The circle through three points, or false when they fix none.
bool circle_through(double x1, double y1, double x2, double y2, double x3, double y3,
                    FrameCircle& out) {
  const double bx = x2 - x1, by = y2 - y1, cx = x3 - x1, cy = y3 - y1;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double det = 2.0 * (bx * cy - by * cx);
  if (!(std::fabs(det) > kCollinear * std::sqrt(b2) * std::sqrt(c2))) return false;
  const double ux = (cy * b2 - by * c2) / det, uy = (bx * c2 - cx * b2) / det;
  const auto circle = finite_circle(x1 + ux, y1 + uy, std::sqrt(ux * ux + uy * uy));
  if (!circle) return false;
  out = circle.value();
  return true;
}

// q^k by squaring, in a fixed order.
double power(double q, std::int64_t k) {
  double result = 1.0;
  while (k > 0) {
    if (k & 1) result *= q;
    q *= q;
    k >>= 1;
  }
  return result;
}

// The least k in [1, max_trials] with (1 - (m/n)^3)^k <= 1 - p, or max_trials.
std::int64_t trials_needed(std::size_t m, std::size_t n, double p, std::int64_t max_trials) {
  const double ratio = static_cast<double>(m) / static_cast<double>(n);
  const double q = 1.0 - ratio * ratio * ratio;
  const double target = 1.0 - p;
  if (power(q, max_trials) > target) return max_trials;
  std::int64_t lo = 1, hi = max_trials;  // the answer is in [lo, hi]
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (power(q, mid) <= target)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

errors::Expected<RansacFit, errors::InvalidArgument> ransac_circle(std::span<const double> xs,
                                                                   std::span<const double> ys,
                                                                   const RansacSettings& settings) {
  if (!(std::isfinite(settings.threshold) && settings.threshold > 0.0))
    return invalid(messages::kThreshold);
  if (settings.max_trials < 1) return invalid(messages::kMaxTrials);
  if (!(settings.stop_probability >= 0.0 && settings.stop_probability <= 1.0))
    return invalid(messages::kStopProbability);
  auto made = make_cloud(xs, ys, {}, 3, messages::kTooFewPoints);
  if (!made) {
    // Points all in one place are no circle, with any consensus.
    if (made.error().message == messages::kCoincident) return invalid(messages::kNoConsensus);
    return errors::unexpected(std::move(made).error());
  }
  const Cloud& cloud = made.value();
  const std::size_t n = cloud.size();
  const double threshold = settings.threshold / cloud.scale;

  SplitMix64 rng(settings.seed);
  std::vector<std::uint8_t> inliers(n, 0), candidate(n, 0);
  std::size_t best_count = 0;
  double best_ssr = 0.0;
  std::int64_t needed = settings.max_trials;
  RansacFit out;
  for (std::int64_t trial = 1; trial <= needed; ++trial) {
    out.trials = trial;
    // Three distinct indices: each drawn from those not yet taken.
    const std::size_t i = rng.below(n);
    std::size_t j = rng.below(n - 1);
    if (j >= i) ++j;
    std::size_t k = rng.below(n - 2);
    const std::size_t lo = i < j ? i : j, hi = i < j ? j : i;
    if (k >= lo) ++k;
    if (k >= hi) ++k;
    FrameCircle circle;
    if (!circle_through(cloud.x[i], cloud.y[i], cloud.x[j], cloud.y[j], cloud.x[k], cloud.y[k],
                        circle)) {
      cancellation::note_work(1);
      continue;
    }
    std::size_t count = 0;
    double ssr = 0.0;
    cancellation::in_pieces(0, n, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t p = begin; p < end; ++p) {
        const double dx = cloud.x[p] - circle.a, dy = cloud.y[p] - circle.b;
        const double d = std::sqrt(dx * dx + dy * dy) - circle.r;
        const bool in = std::fabs(d) <= threshold;
        candidate[p] = in ? 1 : 0;
        if (in) {
          ++count;
          ssr += d * d;
        }
      }
    });
    if (count > best_count || (count == best_count && count > 0 && ssr < best_ssr)) {
      best_count = count;
      best_ssr = ssr;
      inliers.swap(candidate);
      const std::int64_t now =
          trials_needed(count, n, settings.stop_probability, settings.max_trials);
      if (now < needed) needed = now;
    }
  }
  if (best_count < 3) return invalid(messages::kNoConsensus);

  // The cloud keeps every point (no weights), so its indices are the caller's.
  std::vector<double> in_x, in_y;
  in_x.reserve(best_count);
  in_y.reserve(best_count);
  for (std::size_t p = 0; p < n; ++p)
    if (inliers[p]) {
      in_x.push_back(xs[p]);
      in_y.push_back(ys[p]);
    }
  auto refit = fit_circle(in_x, in_y, {}, CircleMethod::kGeometric);
  if (!refit) return errors::unexpected(std::move(refit).error());
  out.circle = refit.value();
  out.inliers = std::move(inliers);
  return out;
}

}  // namespace curvalo::fitting
