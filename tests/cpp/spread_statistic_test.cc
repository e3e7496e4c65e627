// Several centres in one pass give, bit for bit, what each centre gives
// alone, and what three plain in-order loops give; so does every variant of
// the kernels this processor runs, and Taubin's fill and the packed roots
// of each variant have the bits of their scalar forms.
#include "circle_fit/spread_statistic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "circle_fit/circle_kernels.h"

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace curvalo::circle_fit {
namespace {

using Centre = std::array<double, 2>;

// The statistic as three scalar loops, each sum from +0.0 in index order.
double plain_statistic(const Coordinates& xs, const Coordinates& ys, Centre c) {
  const std::size_t m = std::min(xs.size(), ys.size());
  if (m == 0) return 0.0;
  std::vector<double> d(m);
  double sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double dx = xs[i] - c[0];
    const double dy = ys[i] - c[1];
    d[i] = std::sqrt(dx * dx + dy * dy);
    sum += d[i];
  }
  const double mean_d = sum / static_cast<double>(m);
  sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    d[i] = (d[i] - mean_d) * (d[i] - mean_d);
    sum += d[i];
  }
  const double mean_s = sum / static_cast<double>(m);
  double result = 0.0;
  for (std::size_t i = 0; i < m; ++i) result += (d[i] - mean_s) * (d[i] - mean_s);
  return result;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

struct Cloud {
  std::vector<double> xs, ys;
};

Cloud noisy_cloud(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Cloud c;
  for (std::size_t i = 0; i < n; ++i) {
    c.xs.push_back(3.0 + 5.0 * u(rng));
    c.ys.push_back(-2.0 + 5.0 * u(rng));
  }
  return c;
}

class FusedStatistic : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FusedStatistic, EveryCentreHasTheBitsOfThePlainLoops) {
  const std::size_t n = GetParam();
  Cloud c = noisy_cloud(n, static_cast<unsigned>(n));
  // A NaN point makes every statistic NaN: the lanes must agree on that too.
  if (n == 7) c.xs[3] = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Centre> centres = {
      {0.5, -0.25}, {0.5 + 0x1p-26, -0.25}, {0.5, -0.25 + 0x1p-26}, {1e8, 3.0}};
  for (std::size_t k = 1; k <= centres.size(); ++k) {
    // What the statistic asks for, and no more: AddressSanitizer sees a
    // lane written past the end.
    std::vector<double> work(statistic_work_size(n, k));
    double costs[4] = {};
    spread_statistics(c.xs, c.ys, std::span(centres).first(k), std::span(costs).first(k), work);
    for (std::size_t j = 0; j < k; ++j) {
      EXPECT_EQ(bits(costs[j]), bits(plain_statistic(c.xs, c.ys, centres[j])))
          << "n " << n << ", " << k << " centres, centre " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FusedStatistic, ::testing::Values(0, 1, 2, 3, 4, 7, 64, 1001));

TEST(FusedStatistic, ReadsStridedViewsAndPairsOnlyTheShorterLength) {
  const Cloud c = noisy_cloud(40, 9);
  // Every second x, read backwards; 20 of them against 13 ys.
  const Coordinates xs(c.xs.data() + 39, 20, -2);
  const Coordinates ys(c.ys.data(), 13, 1);
  std::vector<double> reversed_xs, first_ys(c.ys.begin(), c.ys.begin() + 13);
  for (std::size_t i = 0; i < 20; ++i) reversed_xs.push_back(c.xs[39 - 2 * i]);
  std::vector<double> work(statistic_work_size(13, 3));
  const Centre centres[3] = {{1.0, 2.0}, {-4.0, 0.0}, {3.0, -2.0}};
  double costs[3];
  spread_statistics(xs, ys, centres, costs, work);
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(bits(costs[j]), bits(plain_statistic(reversed_xs, first_ys, centres[j])));
  }
}

// Each variant the build holds, by name; one the processor cannot run is
// skipped, saying so.
class KernelVariant : public ::testing::TestWithParam<const CircleKernels*> {
 protected:
  void SetUp() override {
    if (!runs_here(*GetParam())) {
      GTEST_SKIP() << "the " << GetParam()->name
                   << " kernels need instructions (or, for SVE, a vector length) this processor or "
                      "its operating system lacks";
    }
  }
  const CircleKernels& kernels() const { return *GetParam(); }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Clouds of every length from 0 to 17 and a few longer ones (one crosses a
// piece of the passes), plain and with a special value planted: NaN,
// infinities, subnormal coordinates, squares that underflow into
// subnormals, and squares that overflow.
struct Special {
  const char* name;
  double scale;    // of the whole cloud
  double planted;  // at point 5 (x), if there is one; 0: none
};
constexpr Special kSpecials[] = {{"plain", 1.0, 0.0},         {"nan", 1.0, kNaN},
                                 {"inf", 1.0, kInf},          {"minus inf", 1.0, -kInf},
                                 {"subnormal", 1e-310, 0.0},  {"underflowing", 1e-160, 0.0},
                                 {"overflowing", 1e155, 0.0}, {"one subnormal", 1.0, 4e-320}};

std::vector<std::size_t> kernel_sizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 17; ++n) sizes.push_back(n);
  for (const std::size_t n : {31u, 64u, 1001u, 8197u}) sizes.push_back(n);
  return sizes;
}

Cloud special_cloud(std::size_t n, const Special& special) {
  Cloud c = noisy_cloud(n, static_cast<unsigned>(n) + 17);
  for (double& x : c.xs) x *= special.scale;
  for (double& y : c.ys) y *= special.scale;
  if (special.planted != 0.0 && n > 5) c.xs[5] = special.planted;
  return c;
}

TEST_P(KernelVariant, StatisticHasTheBitsOfThePlainLoops) {
  for (const Special& special : kSpecials) {
    for (const std::size_t n : kernel_sizes()) {
      const Cloud c = special_cloud(n, special);
      const double s = special.scale;
      const std::vector<Centre> centres = {{0.5 * s, -0.25 * s},
                                           {0.5 * s + 0x1p-26, -0.25 * s},
                                           {0.5 * s, -0.25 * s + 0x1p-26},
                                           {1e8 * s, 3.0 * s}};
      for (std::size_t k = 1; k <= centres.size(); ++k) {
        std::vector<double> work(statistic_work_size(n, k));
        double costs[4] = {};
        spread_statistics(kernels(), c.xs, c.ys, std::span(centres).first(k),
                          std::span(costs).first(k), work);
        for (std::size_t j = 0; j < k; ++j) {
          ASSERT_EQ(bits(costs[j]), bits(plain_statistic(c.xs, c.ys, centres[j])))
              << special.name << ", n " << n << ", " << k << " centres, centre " << j;
        }
      }
    }
  }
}

TEST_P(KernelVariant, StatisticReadsStridedViews) {
  const Cloud c = noisy_cloud(70, 3);
  const Coordinates xs(c.xs.data() + 69, 35, -2);  // every second x, backwards
  const Coordinates ys(c.ys.data(), 23, 3);        // every third y
  std::vector<double> plain_xs, plain_ys;
  for (std::size_t i = 0; i < 23; ++i) plain_xs.push_back(c.xs[69 - 2 * i]);
  for (std::size_t i = 0; i < 23; ++i) plain_ys.push_back(c.ys[3 * i]);
  const Centre centres[4] = {{1.0, 2.0}, {-4.0, 0.0}, {3.0, -2.0}, {0.0, 0.5}};
  for (std::size_t k = 1; k <= 4; ++k) {
    std::vector<double> work(statistic_work_size(23, k));
    double costs[4];
    spread_statistics(kernels(), xs, ys, std::span(centres).first(k), std::span(costs).first(k),
                      work);
    for (std::size_t j = 0; j < k; ++j) {
      EXPECT_EQ(bits(costs[j]), bits(plain_statistic(plain_xs, plain_ys, centres[j])))
          << k << " centres, centre " << j;
    }
  }
}

TEST_P(KernelVariant, TaubinFillHasTheBitsOfTheScalarLoops) {
  for (const Special& special : kSpecials) {
    for (const std::size_t n : kernel_sizes()) {
      const Cloud c = special_cloud(n, special);
      // From an offset start, as the pieces of a long fill begin.
      const std::size_t start = n > 3 ? 3 : 0;
      std::vector<double> xc = c.xs, yc = c.ys, z(n, -1.0);
      std::vector<double> want_xc = c.xs, want_yc = c.ys, want_z(n, -1.0);
      const double mx = 0.3 * special.scale, my = -0.7 * special.scale;
      double want_sum = 0.25;
      for (std::size_t i = start; i < n; ++i) {
        want_xc[i] = want_xc[i] - mx;
        want_yc[i] = want_yc[i] - my;
        want_z[i] = want_xc[i] * want_xc[i] + want_yc[i] * want_yc[i];
        want_sum += want_z[i];
      }
      const double sum = kernels().centre(xc.data(), yc.data(), z.data(), start, n, mx, my, 0.25);
      const std::string where = std::string(special.name) + ", n " + std::to_string(n);
      ASSERT_EQ(bits(sum), bits(want_sum)) << where;
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(xc[i]), bits(want_xc[i])) << where << ", xc " << i;
        ASSERT_EQ(bits(yc[i]), bits(want_yc[i])) << where << ", yc " << i;
        ASSERT_EQ(bits(z[i]), bits(want_z[i])) << where << ", z " << i;
      }
      const double mz = 1.5 * special.scale, scale = 0.375 * special.scale;
      for (std::size_t i = start; i < n; ++i) want_z[i] = (want_z[i] - mz) / scale;
      kernels().scale(z.data(), start, n, mz, scale);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(z[i]), bits(want_z[i])) << where << ", z0 " << i;
      }
    }
  }
}

TEST_P(KernelVariant, PackedRootsAreTheCorrectlyRoundedOnes) {
  std::mt19937_64 rng(11);
  std::vector<double> in = {0.0, -0.0, 4e-320, 0x1p-1074, 0x1p-1022, kInf, kNaN, 2.0, 1e308};
  for (int i = 0; i < 1000; ++i) in.push_back(std::bit_cast<double>(rng() >> 1));  // >= 0 or NaN
  std::vector<double> out(in.size());
  kernels().square_roots(in.data(), out.data(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(bits(out[i]), bits(std::sqrt(in[i]))) << "sqrt(" << in[i] << ")";
  }
}

std::string variant_name(const ::testing::TestParamInfo<const CircleKernels*>& info) {
  return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Built, KernelVariant, ::testing::ValuesIn(built_circle_kernels()),
                         variant_name);
// The AVX-512 variant's layouts (groups of four centres on two points, of
// two on four, one centre on eight), run wherever the tests run.
INSTANTIATE_TEST_SUITE_P(EightLanes, KernelVariant,
                         ::testing::Values(&portable_kernels_of_eight_lanes()),
                         [](const auto&) { return std::string("portable8"); });

TEST(KernelVariant, TheChosenOneIsTheWidestThatRunsHere) {
  const CircleKernels* widest = nullptr;
  for (const CircleKernels* k : built_circle_kernels()) {
    if (runs_here(*k) && (widest == nullptr || k->width >= widest->width)) widest = k;
  }
  EXPECT_EQ(&circle_kernels(), widest) << "chosen: " << circle_kernels().name;
}

#if defined(__aarch64__)
// Code built for one SVE vector length is wrong at any other: each SVE
// variant runs where the operating system gives this thread vectors of its
// length, and nowhere else (the length asked here of the kernel, not of
// the processor as the choice asks it).
TEST(KernelVariant, SveVariantsRunAtTheirVectorLengthOnly) {
  std::size_t bytes = 0;
  if ((getauxval(AT_HWCAP) & HWCAP_SVE) != 0) {
    const int length = prctl(PR_SVE_GET_VL, 0, 0, 0, 0);
    ASSERT_GE(length, 0) << "the kernel reports SVE but not its vector length";
    bytes = static_cast<std::size_t>(length) & PR_SVE_VL_LEN_MASK;
  }
  bool built_for_this_length = false;
  for (const CircleKernels* k : built_circle_kernels()) {
    if (k->needs != InstructionSet::kSve) continue;
    const bool fits = k->width * sizeof(double) == bytes;
    EXPECT_EQ(runs_here(*k), fits) << k->name << " with SVE vectors of " << bytes << " bytes";
    built_for_this_length = built_for_this_length || fits;
  }
#if defined(__clang__) || __GNUC__ >= 10
  // A compiler with SVE's fixed-length types builds both lengths.
  if (bytes == 32 || bytes == 64) {
    EXPECT_TRUE(built_for_this_length) << "no SVE variant of " << bytes << " bytes was built";
  }
#endif
}
#endif

}  // namespace
}  // namespace curvalo::circle_fit
