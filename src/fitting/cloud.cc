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

  bool finite = true;
  double w_max = 0.0;
  std::size_t positive = 0;
  bool negative = false, finite_weights = true;
  for_blocks(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (!(std::isfinite(xs[i]) && std::isfinite(ys[i]))) finite = false;
      if (!weighted) continue;
      const double w = weights[i];
      if (!std::isfinite(w))
        finite_weights = false;
      else if (w < 0.0)
        negative = true;
      else if (w > 0.0) {
        ++positive;
        if (w > w_max) w_max = w;
      }
    }
  });
  if (!finite) return invalid(messages::kNonFiniteCoordinate);
  if (!finite_weights) return invalid(messages::kNonFiniteWeight);
  if (negative) return invalid(messages::kNegativeWeight);
  if (!weighted) positive = n;
  if (positive < 3) return invalid(messages::kTooFewWeighted);

  Cloud cloud;
  cloud.x.reserve(positive);
  cloud.y.reserve(positive);
  cloud.w.reserve(positive);
  for_blocks(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const double w = weighted ? weights[i] / w_max : 1.0;
      if (!(w > 0.0)) continue;  // a weight so small that w / w_max is 0 drops the point
      cloud.x.push_back(xs[i]);
      cloud.y.push_back(ys[i]);
      cloud.w.push_back(w);
    }
  });
  if (cloud.size() < 3) return invalid(messages::kTooFewWeighted);
  const std::size_t m = cloud.size();
  std::vector<double>& x = cloud.x;
  std::vector<double>& y = cloud.y;
  const std::vector<double>& w = cloud.w;

  // The weighted centroid, then one correction pass for what the rounding
  // of the first left; the coordinates may be large next to their spread.
  double sw = 0.0, swx = 0.0, swy = 0.0;
  for_blocks(m, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      sw += w[i];
      swx += w[i] * x[i];
      swy += w[i] * y[i];
    }
  });
  double mx = swx / sw, my = swy / sw;
  double cx = 0.0, cy = 0.0, spread = 0.0;
  for_blocks(m, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      cx += w[i] * (x[i] - mx);
      cy += w[i] * (y[i] - my);
    }
  });
  mx += cx / sw;
  my += cy / sw;
  if (!(std::isfinite(mx) && std::isfinite(my))) return invalid(messages::kTooLarge);

  // The largest centred coordinate first, so that the mean square cannot
  // overflow, then the frame.
  for_blocks(m, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      x[i] -= mx;
      y[i] -= my;
      spread = std::fmax(spread, std::fmax(std::fabs(x[i]), std::fabs(y[i])));
    }
  });
  if (!std::isfinite(spread)) return invalid(messages::kTooLarge);
  if (spread == 0.0) return invalid(messages::kCoincident);
  double swr = 0.0;
  for_blocks(m, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const double u = x[i] / spread, v = y[i] / spread;
      swr += w[i] * (u * u + v * v);
    }
  });
  const double scale = spread * std::sqrt(swr / sw);
  for_blocks(m, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      x[i] /= scale;
      y[i] /= scale;
    }
  });
  cloud.mx = mx;
  cloud.my = my;
  cloud.scale = scale;
  return cloud;
}

}  // namespace curvalo::fitting
