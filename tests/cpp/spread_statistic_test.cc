// Several centres in one pass give, bit for bit, what each centre gives
// alone, and what three plain in-order loops give.
#include "circle_fit/spread_statistic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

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
    // One double per point and centre, and no more: AddressSanitizer sees
    // a lane written past the end.
    std::vector<double> work(n * k);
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
  std::vector<double> work(13 * 3);
  const Centre centres[3] = {{1.0, 2.0}, {-4.0, 0.0}, {3.0, -2.0}};
  double costs[3];
  spread_statistics(xs, ys, centres, costs, work);
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(bits(costs[j]), bits(plain_statistic(reversed_xs, first_ys, centres[j])));
  }
}

}  // namespace
}  // namespace curvalo::circle_fit
