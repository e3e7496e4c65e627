// Checks of a point cloud and its working frame.
#include "fitting/cloud.h"

#include <cmath>
#include <string>

#include "fitting/messages.h"

namespace curvalo::fitting {

errors::Unexpected<errors::InvalidArgument> invalid(std::string_view text) {
  return errors::unexpected(errors::InvalidArgument{std::string(text)});
}

errors::Expected<Cloud, errors::InvalidArgument> make_cloud(std::span<const double> xs,
                                                            std::span<const double> ys,
                                                            std::span<const double> weights,
                                                            std::size_t min_points,
                                                            std::string_view too_few) {
  const std::size_t n = xs.size();
  if (ys.size() != n) return invalid(messages::kLengthsDiffer);
  const bool weighted = !weights.empty();
  if (weighted && weights.size() != n) return invalid(messages::kWeightLengthDiffers);
  if (n < min_points) return invalid(too_few);

  Cloud cloud;
  if (weighted) {
    // Every coordinate is checked, a point of weight 0 too; then the weights.
    bool finite = true, finite_weights = true, negative = false;
    double w_max = 0.0;
    std::size_t positive = 0;
    cancellation::in_pieces(0, n, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        if (!(std::isfinite(xs[i]) && std::isfinite(ys[i]))) finite = false;
        const double w = weights[i];
        if (!std::isfinite(w)) {
          finite_weights = false;
        } else if (w < 0.0) {
          negative = true;
        } else if (w > 0.0) {
          ++positive;
          if (w > w_max) w_max = w;
        }
      }
    });
    if (!finite) return invalid(messages::kNonFiniteCoordinate);
    if (!finite_weights) return invalid(messages::kNonFiniteWeight);
    if (negative) return invalid(messages::kNegativeWeight);
    if (positive < 3) return invalid(messages::kTooFewWeighted);
    cloud.x.reserve(positive);
    cloud.y.reserve(positive);
    cloud.w.reserve(positive);
    cancellation::in_pieces(0, n, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const double w = weights[i] / w_max;
        if (!(w > 0.0)) continue;  // weight 0, or so small next to the largest that w is 0
        cloud.x.push_back(xs[i]);
        cloud.y.push_back(ys[i]);
        cloud.w.push_back(w);
      }
    });
    if (cloud.size() < 3) return invalid(messages::kTooFewWeighted);
  } else {
    cloud.x.assign(xs.begin(), xs.end());
    cloud.y.assign(ys.begin(), ys.end());
    cancellation::note_work(n);
  }
  const std::size_t m = cloud.size();
  std::vector<double>& x = cloud.x;
  std::vector<double>& y = cloud.y;
  const Cloud& c = cloud;

  // The weighted centroid. A sum that is not finite means a coordinate that
  // is not (unweighted points have not been checked yet), or one so large
  // that the sum overflows.
  struct Sums {
    double w = 0.0, wx = 0.0, wy = 0.0;
  };
  const Sums sums = accumulate(m, Sums{}, [&](Sums& a, std::size_t i) {
    a.w += c.weight(i);
    a.wx += c.weight(i) * x[i];
    a.wy += c.weight(i) * y[i];
  });
  const double sw = sums.w, swx = sums.wx, swy = sums.wy;
  if (!(std::isfinite(swx) && std::isfinite(swy))) {
    for (std::size_t i = 0; i < m; ++i)
      if (!(std::isfinite(x[i]) && std::isfinite(y[i])))
        return invalid(messages::kNonFiniteCoordinate);
    return invalid(messages::kTooLarge);
  }
  const double mx0 = swx / sw, my0 = swy / sw;

  // Centred on it, with what its rounding left (the coordinates may be large
  // next to their spread), the largest centred coordinate and the mean
  // squared distance.
  struct Centred {
    double wu = 0.0, wv = 0.0, spread = 0.0, wr = 0.0;
  };
  const Centred centred = accumulate(m, Centred{}, [&](Centred& a, std::size_t i) {
    const double u = x[i] - mx0, v = y[i] - my0;
    x[i] = u;
    y[i] = v;
    a.wu += c.weight(i) * u;
    a.wv += c.weight(i) * v;
    const double au = u < 0.0 ? -u : u, av = v < 0.0 ? -v : v;
    a.spread = au > a.spread ? au : a.spread;
    a.spread = av > a.spread ? av : a.spread;
    a.wr += c.weight(i) * (u * u + v * v);
  });
  double cx = centred.wu, cy = centred.wv;
  const double spread = centred.spread, swr = centred.wr;
  if (!std::isfinite(spread)) return invalid(messages::kTooLarge);
  if (spread == 0.0) return invalid(messages::kCoincident);
  cx /= sw;
  cy /= sw;
  // The mean square about the corrected centroid; again with every
  // coordinate divided by the largest where the squares overflowed.
  double mean_square = swr / sw - (cx * cx + cy * cy);
  if (!std::isfinite(swr)) {
    double scaled = 0.0;
    cancellation::in_pieces(0, m, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const double u = (x[i] - cx) / spread, v = (y[i] - cy) / spread;
        scaled += c.weight(i) * (u * u + v * v);
      }
    });
    mean_square = scaled / sw * spread * spread;  // overflows only if the spread itself is near it
  }
  const double scale = std::sqrt(mean_square);
  if (!(scale > 0.0) || !std::isfinite(scale)) return invalid(messages::kTooLarge);
  const double inv_scale = 1.0 / scale;
  cancellation::in_pieces(0, m, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      x[i] = (x[i] - cx) * inv_scale;
      y[i] = (y[i] - cy) * inv_scale;
    }
  });
  const double mx = mx0 + cx, my = my0 + cy;
  cloud.mx = mx;
  cloud.my = my;
  cloud.scale = scale;
  return cloud;
}

}  // namespace curvalo::fitting
