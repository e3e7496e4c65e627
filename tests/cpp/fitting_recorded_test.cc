// The bits of every fit of curvalo_fit on a fixed set of clouds, recorded as
// one hash. The clouds are made with exact arithmetic and the module's own
// generator, so the inputs are the same bits everywhere; the results must be
// too, for any compiler, any x86-64 level and aarch64 (this hash came out
// alike from GCC 12 at -O3 for x86-64 and for x86-64 with AVX2 and FMA,
// Clang 16 with AVX2 and FMA, and GCC 12 for aarch64 at -O3 and -O0 run
// under qemu). A change of the arithmetic shows here: say so when you record
// the new hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fitting/circle_batch.h"
#include "fitting/circle_fit.h"
#include "fitting/ellipse_fit.h"
#include "fitting/random.h"
#include "fitting/ransac.h"

namespace curvalo::fitting {
namespace {

// FNV-1a over the bytes of each value in turn.
class Hash {
 public:
  void add(double v) { add_bytes(&v, sizeof v); }
  void add(std::int64_t v) { add_bytes(&v, sizeof v); }
  std::uint64_t value() const { return h_; }

 private:
  void add_bytes(const void* p, std::size_t n) {
    unsigned char bytes[8];
    std::memcpy(bytes, p, n);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ bytes[i]) * 0x100000001b3u;
  }
  std::uint64_t h_ = 0xcbf29ce484222325u;
};

double uniform(SplitMix64& g) { return static_cast<double>(g.next() >> 11) * 0x1p-53; }

// A point at parameter u of the rational parametrisation of the unit circle.
void unit_point(double u, double& c, double& s) {
  c = (1 - u * u) / (1 + u * u);
  s = 2 * u / (1 + u * u);
}

TEST(FitRecorded, TheBitsOfEveryFitOnFixedClouds) {
  Hash hash;
  std::vector<double> bx, by;
  std::vector<std::int64_t> bl;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SplitMix64 g(seed);
    const double scale = seed % 3 == 0 ? 1e-4 : (seed % 3 == 1 ? 1.0 : 1e5);
    const double cx = (uniform(g) - 0.5) * 10 * scale, cy = (uniform(g) - 0.5) * 10 * scale;
    const double r = (0.5 + uniform(g)) * scale;
    const double span = 0.3 + 3 * uniform(g), noise = (seed % 4) * 0.01 * r;
    std::vector<double> xs, ys, ws;
    for (int k = 0; k < 50; ++k) {
      double c, s;
      unit_point((k / 49.0 - 0.5) * span / 2, c, s);
      xs.push_back(cx + r * c + noise * (uniform(g) - 0.5));
      ys.push_back(cy + r * s + noise * (uniform(g) - 0.5));
      ws.push_back(0.5 + uniform(g));
      bx.push_back(xs.back());
      by.push_back(ys.back());
      bl.push_back(static_cast<std::int64_t>(seed % 7));
    }
    for (CircleMethod method :
         {CircleMethod::kGeometric, CircleMethod::kHyper, CircleMethod::kTaubin})
      for (bool weighted : {false, true}) {
        const CircleFit f =
            fit_circle(xs, ys, weighted ? ws : std::vector<double>{}, method).value();
        for (double v : {f.cx, f.cy, f.radius, f.rms, f.standard_errors[0], f.standard_errors[1],
                         f.standard_errors[2]})
          hash.add(v);
        hash.add(f.iterations);
      }
    std::vector<double> ex, ey;
    for (int k = 0; k < 40; ++k) {
      double c, s;
      unit_point((k / 39.0 - 0.5) * 3, c, s);
      ex.push_back(cx + 2 * r * c * 0.6 - r * s * 0.8 + noise * (uniform(g) - 0.5));
      ey.push_back(cy + 2 * r * c * 0.8 + r * s * 0.6 + noise * (uniform(g) - 0.5));
    }
    const Ellipse e = fit_ellipse(ex, ey).value();
    for (double v : {e.x, e.y, e.major_axis, e.minor_axis, e.angle}) hash.add(v);
    RansacSettings settings;
    settings.threshold = 0.05 * r + 1e-12 * scale;
    settings.seed = seed;
    for (int k = 0; k < 20; ++k) {
      xs.push_back(cx + (uniform(g) - 0.5) * 6 * r);
      ys.push_back(cy + (uniform(g) - 0.5) * 6 * r);
    }
    const RansacFit fit = ransac_circle(xs, ys, settings).value();
    hash.add(fit.trials);
    for (double v : {fit.circle.cx, fit.circle.cy, fit.circle.radius}) hash.add(v);
  }
  const CircleFits batch = fit_circles(bx, by, bl, {}, CircleMethod::kGeometric, 3).value();
  for (std::size_t k = 0; k < batch.labels.size(); ++k)
    for (double v : {batch.cx[k], batch.cy[k], batch.radius[k]}) hash.add(v);
  EXPECT_EQ(hash.value(), 5439406030853913530u) << std::hex << hash.value();
}

}  // namespace
}  // namespace curvalo::fitting
