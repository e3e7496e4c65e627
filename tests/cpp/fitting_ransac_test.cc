// ransac_circle and its generator: recovery among 40 % outliers, the same
// bits for a seed, the adaptive stop, every error text; the generator's
// published test values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fitting/messages.h"
#include "fitting/random.h"
#include "fitting/ransac.h"
#include "test_support.h"

namespace curvalo::fitting {
namespace {

using test_support::PrintTo;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Comparing the bytes is stricter than ==: 0.0 and -0.0 count as different, and a NaN equals a NaN
// with the same payload.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// SplitMix64's values from its authors' reference code.
TEST(SplitMix64, GivesTheReferenceValues) {
  // Each next() advances the generator's state, so these are the first three outputs of one stream
  // and the order of the checks matters.
  SplitMix64 zero(0);
  EXPECT_EQ(zero.next(), 0xe220a8397b1dcdafu);
  EXPECT_EQ(zero.next(), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(zero.next(), 0x06c45d188009454fu);
  SplitMix64 other(1234567);
  EXPECT_EQ(other.next(), 6457827717110365317u);
  EXPECT_EQ(other.next(), 3203168211198807973u);
}

TEST(SplitMix64, DrawsBelowABoundUniformly) {
  SplitMix64 rng(7);
  // The draw is used directly as an index, so below(3) must stay within 0 to 2. The expected count
  // is 10000 with a standard deviation of about 82, so the tolerance of 400 is nearly five sigma;
  // the fixed seed makes the outcome repeatable.
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < 30000; ++i) ++counts[rng.below(3)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 400);
  EXPECT_EQ(rng.below(1), 0u);
}

// 600 points on the circle of radius 5 about (2, 3) with noise 0.02, and
// 400 outliers uniform over the square [-10, 10]^2 (40 %).
struct Scene {
  std::vector<double> xs, ys;
  // Indices below this value are circle points and the rest are outliers, so the order of xs and
  // ys must be kept.
  std::size_t on_circle = 0;
};

Scene with_outliers(unsigned seed) {
  const auto circle = test_support::on_circle(2, 3, 5, 0, 6.283185307179586, 600, 600, 0.02, seed);
  // The size is taken here, before the outliers are appended, and so stays at 600.
  Scene scene{circle.xs, circle.ys, circle.xs.size()};
  SplitMix64 rng(seed);
  for (int i = 0; i < 400; ++i) {
    // The shift keeps the top 53 bits, which a double holds exactly; scaling by 2^-53 gives a
    // value in [0, 1), so the coordinate lies in [-10, 10). A shifted value of 2^52, for instance,
    // gives 0.5 and so the coordinate 0.
    scene.xs.push_back(-10.0 + 20.0 * static_cast<double>(rng.next() >> 11) * 0x1p-53);
    scene.ys.push_back(-10.0 + 20.0 * static_cast<double>(rng.next() >> 11) * 0x1p-53);
  }
  return scene;
}

TEST(RansacCircle, RecoversTheCircleAmongFortyPercentOutliers) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const Scene scene = with_outliers(seed);
    RansacSettings settings;
    settings.threshold = 0.1;
    settings.seed = seed;
    const RansacFit fit = ransac_circle(scene.xs, scene.ys, settings).value();
    // The tolerance is half the noise of a single point, which a circle through just three noisy
    // points would often miss; it takes a fit that averages over many inliers.
    EXPECT_NEAR(fit.circle.cx, 2.0, 0.01);
    EXPECT_NEAR(fit.circle.cy, 3.0, 0.01);
    EXPECT_NEAR(fit.circle.radius, 5.0, 0.01);
    // With samples of three points, 60 % inliers and a stop probability of 0.99, (1 - 0.6^3)^k
    // falls to 0.01 at k = 19, so 100 leaves ample room.
    EXPECT_LT(fit.trials, 100);  // the adaptive stop, far below max_trials
    // This has to be fatal, because the loop below reads inliers at every index of xs.
    ASSERT_EQ(fit.inliers.size(), scene.xs.size());
    std::size_t true_inliers = 0, false_inliers = 0;
    // The conditional selects which counter to increase, and adding the 0 or 1 flag counts the
    // accepted points of each kind.
    for (std::size_t i = 0; i < scene.xs.size(); ++i)
      (i < scene.on_circle ? true_inliers : false_inliers) += fit.inliers[i];
    EXPECT_GE(true_inliers, 595u);  // noise 0.02 passes 0.1 but for 5 sigma
    // Of 400 outliers, 1.6 % is about 6 expected by chance, so 20 allows for the spread between
    // seeds.
    EXPECT_LE(false_inliers, 20u);  // the ring of width 0.2 covers about 1.6 % of the square
  }
}

TEST(RansacCircle, ASeedGivesTheSameBits) {
  const Scene scene = with_outliers(3);
  RansacSettings settings;
  settings.threshold = 0.1;
  settings.seed = 99;
  const RansacFit a = ransac_circle(scene.xs, scene.ys, settings).value();
  // The second call gets the same unchanged settings, so any state carried over from the first
  // call would show up as a difference.
  const RansacFit b = ransac_circle(scene.xs, scene.ys, settings).value();
  EXPECT_TRUE(same_bits(a.circle.cx, b.circle.cx));
  EXPECT_TRUE(same_bits(a.circle.cy, b.circle.cy));
  EXPECT_TRUE(same_bits(a.circle.radius, b.circle.radius));
  EXPECT_EQ(a.trials, b.trials);
  EXPECT_EQ(a.inliers, b.inliers);
}

// Exact values only, so that these are the bits of every machine: the
// points of the circle of radius 5 about the origin with integer
// coordinates, and integer outliers.
TEST(RansacCircle, RecordedBits) {
  // The first twelve points are at distance 5 from the origin. Of the six outliers, (2, 8) comes
  // nearest to the circle, at distance about 8.25, still 3.25 off and well beyond the threshold of
  // 0.5.
  const std::vector<double> xs = {5, 4, 3, 0, -3, -4, -5, -4, -3, 0, 3, 4, 1, -2, 7, 0, 2, -6};
  const std::vector<double> ys = {0, 3, 4, 5, 4, 3, 0, -3, -4, -5, -4, -3, 1, 2, -7, 0, 8, 6};
  RansacSettings settings;
  settings.threshold = 0.5;
  settings.seed = 2027;
  const RansacFit fit = ransac_circle(xs, ys, settings).value();
  // The trial count depends on the draws made from this seed, so a change in the sampling or the
  // stopping rule can show here even when the circle stays the same.
  EXPECT_EQ(fit.trials, 14);
  EXPECT_TRUE(same_bits(fit.circle.cx, 0x0p+0)) << std::hexfloat << fit.circle.cx;
  EXPECT_TRUE(same_bits(fit.circle.cy, 0x0p+0)) << std::hexfloat << fit.circle.cy;
  // 0x1.4p+2 is 1.25 times 4, exactly 5.
  EXPECT_TRUE(same_bits(fit.circle.radius, 0x1.4p+2)) << std::hexfloat << fit.circle.radius;
  const std::vector<std::uint8_t> inliers = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(fit.inliers, inliers);
}

// Points all on the circle: the first sample's consensus is everything, and
// (1 - 1)^1 <= 1 - p stops the search at once. With stop_probability 1 the
// search runs to max_trials unless that happens.
TEST(RansacCircle, StopsAdaptively) {
  const auto exact = test_support::on_circle(1, 1, 2, 0, 6.0, 50, 50);
  RansacSettings settings;
  settings.threshold = 1e-6;
  EXPECT_EQ(ransac_circle(exact.xs, exact.ys, settings).value().trials, 1);
  const Scene scene = with_outliers(4);
  settings.threshold = 0.1;
  // Now 1 - p is 0, and with outliers present the chance of having missed a good sample stays
  // above 0, so only max_trials ends the search.
  settings.stop_probability = 1.0;
  settings.max_trials = 37;
  EXPECT_EQ(ransac_circle(scene.xs, scene.ys, settings).value().trials, 37);
  // Now 1 - p is 1, a bound that any consensus meets after the first trial, although max_trials is
  // still 37.
  settings.stop_probability = 0.0;
  EXPECT_EQ(ransac_circle(scene.xs, scene.ys, settings).value().trials, 1);
}

struct RansacErrorCase {
  const char* name;
  std::vector<double> xs, ys;
  RansacSettings settings;
  std::string_view message;
};

// The defaults are valid, so a case spells out only the setting it breaks, and the cases with bad
// points get past the checks on settings.
RansacSettings with(double threshold, std::int64_t max_trials = 1000, double p = 0.99) {
  RansacSettings s;
  s.threshold = threshold;
  s.max_trials = max_trials;
  s.stop_probability = p;
  return s;
}

class RansacErrors : public ::testing::TestWithParam<RansacErrorCase> {};

TEST_P(RansacErrors, SayWhich) {
  const RansacErrorCase& c = GetParam();
  const auto result = ransac_circle(c.xs, c.ys, c.settings);
  // This must be fatal, since error() is meaningful only when the result holds no value.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, c.message);
}

// The corners of the unit square share a circle, centre (0.5, 0.5) and radius about 0.707, so in
// the cases using them only the settings can be at fault.
const std::vector<double> kSquareX = {0, 1, 1, 0}, kSquareY = {0, 0, 1, 1};

// The NaN rows matter because a NaN makes every ordered comparison false, so a plain test such as
// threshold <= 0 would let it through. In the last two cases the input is well formed, but no
// three of the points determine a circle, so no sample can give a consensus.
INSTANTIATE_TEST_SUITE_P(
    Cases, RansacErrors,
    ::testing::Values(
        RansacErrorCase{"zero_threshold", kSquareX, kSquareY, with(0.0), messages::kThreshold},
        RansacErrorCase{"negative_threshold", kSquareX, kSquareY, with(-1), messages::kThreshold},
        RansacErrorCase{"nan_threshold", kSquareX, kSquareY, with(kNaN), messages::kThreshold},
        RansacErrorCase{"inf_threshold", kSquareX, kSquareY, with(kInf), messages::kThreshold},
        RansacErrorCase{"no_trials", kSquareX, kSquareY, with(0.1, 0), messages::kMaxTrials},
        RansacErrorCase{"probability_below", kSquareX, kSquareY, with(0.1, 10, -0.1),
                        messages::kStopProbability},
        RansacErrorCase{"probability_above", kSquareX, kSquareY, with(0.1, 10, 1.5),
                        messages::kStopProbability},
        RansacErrorCase{"probability_nan", kSquareX, kSquareY, with(0.1, 10, kNaN),
                        messages::kStopProbability},
        RansacErrorCase{"lengths", {0, 1, 2}, {0, 1}, with(0.1), messages::kLengthsDiffer},
        RansacErrorCase{"two_points", {0, 1}, {0, 1}, with(0.1), messages::kTooFewPoints},
        RansacErrorCase{"nan", {0, 1, kNaN}, {0, 1, 0}, with(0.1), messages::kNonFiniteCoordinate},
        RansacErrorCase{
            "coincident", {2, 2, 2, 2}, {1, 1, 1, 1}, with(0.1), messages::kNoConsensus},
        RansacErrorCase{"collinear",
                        {0, 1, 2, 3, 4, 5},
                        {0, 2, 4, 6, 8, 10},
                        with(0.1),
                        messages::kNoConsensus}),
    test_support::case_name);

}  // namespace
}  // namespace curvalo::fitting
