// fit_circle: recovery of circles and arcs at every scale by the three
// methods, weights against repeated points, every error text, the geometric
// fit on noisy short arcs, the standard errors against their definition,
// and recorded bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "fitting/circle_fit.h"
#include "fitting/cloud.h"
#include "fitting/frame_circle.h"
#include "fitting/messages.h"
#include "test_support.h"

namespace curvalo::fitting {
namespace {

using test_support::Cloud;
using test_support::PrintTo;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDegree = std::numbers::pi / 180.0;

const char* method_name(CircleMethod m) {
  switch (m) {
    case CircleMethod::kGeometric:
      return "geometric";
    case CircleMethod::kHyper:
      return "hyper";
    case CircleMethod::kTaubin:
      return "taubin";
  }
  return "?";
}

constexpr CircleMethod kMethods[] = {CircleMethod::kGeometric, CircleMethod::kHyper,
                                     CircleMethod::kTaubin};

// n points over `span` radians of the circle of radius 2 s about s (3, -4),
// from angle 0.7, with Gaussian noise of deviation noise * radius.
Cloud arc(double span, double s, int n, double noise = 0.0, unsigned seed = 1) {
  const int steps = span >= 2.0 * std::numbers::pi ? n : n - 1;
  return test_support::on_circle(3.0 * s, -4.0 * s, 2.0 * s, 0.7, span, n, steps, noise * 2.0 * s,
                                 seed);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_bits(const CircleFit& a, const CircleFit& b) {
  EXPECT_TRUE(same_bits(a.cx, b.cx));
  EXPECT_TRUE(same_bits(a.cy, b.cy));
  EXPECT_TRUE(same_bits(a.radius, b.radius));
  EXPECT_TRUE(same_bits(a.rms, b.rms));
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_TRUE(same_bits(a.standard_errors[k], b.standard_errors[k]));
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.converged, b.converged);
}

// ---------------------------------------------------------------------------
// Noise-free circles and arcs: every method recovers centre and radius to
// 1e-9 of the radius, from 30 degrees to the full circle and from 1e-6 to
// 1e6, and the residual vanishes with them.

using ExactCase = std::tuple<CircleMethod, int, double>;  // method, span in degrees, scale

class FitCircleExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(FitCircleExact, RecoversCentreAndRadius) {
  const auto [method, degrees, s] = GetParam();
  const Cloud cloud = arc(degrees * kDegree, s, 25);
  const CircleResult result = fit_circle(cloud.xs, cloud.ys, {}, method);
  ASSERT_TRUE(result) << result.error().message;
  const CircleFit& fit = result.value();
  const double r = 2.0 * s;
  EXPECT_NEAR(fit.cx, 3.0 * s, 1e-9 * r);
  EXPECT_NEAR(fit.cy, -4.0 * s, 1e-9 * r);
  EXPECT_NEAR(fit.radius, r, 1e-9 * r);
  EXPECT_LE(fit.rms, 1e-9 * r);
  EXPECT_TRUE(fit.converged);
  for (double e : fit.standard_errors) EXPECT_LE(e, 1e-8 * r);
}

std::string exact_case_name(const ::testing::TestParamInfo<ExactCase>& param_info) {
  const CircleMethod method = std::get<0>(param_info.param);
  const int degrees = std::get<1>(param_info.param);
  const int exponent = static_cast<int>(std::lround(std::log10(std::get<2>(param_info.param))));
  std::string name = method_name(method);
  name += "_";
  name += std::to_string(degrees);
  name += "deg_scale_1e";
  if (exponent < 0) name += "m";
  name += std::to_string(exponent < 0 ? -exponent : exponent);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Arcs, FitCircleExact,
                         ::testing::Combine(::testing::ValuesIn(kMethods),
                                            ::testing::Values(30, 60, 90, 180, 270, 360),
                                            ::testing::Values(1e-6, 1e-3, 1.0, 1e3, 1e6)),
                         exact_case_name);

// Three points fix their circle exactly, and leave no degree of freedom
// for the standard errors.
TEST(FitCircle, ThreePointsFixTheirCircleWithNanStandardErrors) {
  const std::vector<double> xs = {1.0, -1.0, 0.0}, ys = {0.0, 0.0, 1.0};
  for (CircleMethod method : kMethods) {
    SCOPED_TRACE(method_name(method));
    const CircleFit fit = fit_circle(xs, ys, {}, method).value();
    EXPECT_NEAR(fit.cx, 0.0, 1e-15);
    EXPECT_NEAR(fit.cy, 0.0, 1e-15);
    EXPECT_NEAR(fit.radius, 1.0, 1e-15);
    for (double e : fit.standard_errors) EXPECT_TRUE(std::isnan(e));
  }
}

// ---------------------------------------------------------------------------
// Weights.

// A point of integer weight k counts as k copies of it: the same circle and
// residual as the cloud with the copies (not the same bits: the sums run
// differently, and the geometric fit stops within 1e-12 of the spread).
// The standard errors differ by design, as n counts points.
TEST(FitCircleWeights, IntegerWeightsEqualRepeatedPoints) {
  const Cloud cloud = arc(2.0, 1.0, 15, 0.03, 4);
  std::vector<double> weights, rx, ry;
  for (std::size_t i = 0; i < cloud.xs.size(); ++i) {
    const double w = static_cast<double>(1 + i % 4);
    weights.push_back(w);
    for (int k = 0; k < static_cast<int>(w); ++k) {
      rx.push_back(cloud.xs[i]);
      ry.push_back(cloud.ys[i]);
    }
  }
  for (CircleMethod method : kMethods) {
    SCOPED_TRACE(method_name(method));
    const CircleFit weighted = fit_circle(cloud.xs, cloud.ys, weights, method).value();
    const CircleFit repeated = fit_circle(rx, ry, {}, method).value();
    EXPECT_NEAR(weighted.cx, repeated.cx, 1e-10);
    EXPECT_NEAR(weighted.cy, repeated.cy, 1e-10);
    EXPECT_NEAR(weighted.radius, repeated.radius, 1e-10);
    EXPECT_NEAR(weighted.rms, repeated.rms, 1e-10);
    const CircleFit plain = fit_circle(cloud.xs, cloud.ys, {}, method).value();
    EXPECT_GT(std::fabs(weighted.cx - plain.cx), 1e-6);  // the weights did something
  }
}

// Unit weights are no weights, and a point of weight 0 is no point: the
// same bits. Scaling every weight changes nothing either (they enter
// relative to the largest).
TEST(FitCircleWeights, UnitZeroAndScaledWeightsGiveTheSameBits) {
  const Cloud cloud = arc(2.5, 1.0, 12, 0.02, 5);
  Cloud with_extra = cloud;
  with_extra.xs.insert(with_extra.xs.begin() + 3, 100.0);
  with_extra.ys.insert(with_extra.ys.begin() + 3, -50.0);
  std::vector<double> ones(cloud.xs.size(), 1.0), zero_at_3(with_extra.xs.size(), 1.0),
      eights(cloud.xs.size(), 8.0);
  zero_at_3[3] = 0.0;
  for (CircleMethod method : kMethods) {
    SCOPED_TRACE(method_name(method));
    const CircleFit plain = fit_circle(cloud.xs, cloud.ys, {}, method).value();
    expect_same_bits(plain, fit_circle(cloud.xs, cloud.ys, ones, method).value());
    expect_same_bits(plain, fit_circle(with_extra.xs, with_extra.ys, zero_at_3, method).value());
    expect_same_bits(plain, fit_circle(cloud.xs, cloud.ys, eights, method).value());
  }
}

// ---------------------------------------------------------------------------
// Every error, with its text.

struct ErrorCase {
  const char* name;
  std::vector<double> xs, ys, weights;
  std::string_view message;
};

class FitCircleErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FitCircleErrors, SayWhich) {
  const ErrorCase& c = GetParam();
  for (CircleMethod method : kMethods) {
    SCOPED_TRACE(method_name(method));
    const CircleResult result = fit_circle(c.xs, c.ys, c.weights, method);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clouds, FitCircleErrors,
    ::testing::Values(
        ErrorCase{"empty", {}, {}, {}, messages::kTooFewPoints},
        ErrorCase{"one_point", {1}, {2}, {}, messages::kTooFewPoints},
        ErrorCase{"two_points", {1, 2}, {2, 3}, {}, messages::kTooFewPoints},
        ErrorCase{"lengths_differ", {0, 1, 0, 1}, {0, 0, 1}, {}, messages::kLengthsDiffer},
        ErrorCase{"lengths_differ_before_too_few", {0, 1}, {0}, {}, messages::kLengthsDiffer},
        ErrorCase{"weight_length", {0, 1, 0}, {0, 0, 1}, {1, 1}, messages::kWeightLengthDiffers},
        ErrorCase{"nan_x", {0, kNaN, 0, 1}, {0, 0, 1, 1}, {}, messages::kNonFiniteCoordinate},
        ErrorCase{"inf_y", {0, 1, 0, 1}, {0, 0, -kInf, 1}, {}, messages::kNonFiniteCoordinate},
        ErrorCase{"nan_in_zero_weight_point",
                  {0, 1, 0, kNaN},
                  {0, 0, 1, 1},
                  {1, 1, 1, 0},
                  messages::kNonFiniteCoordinate},
        ErrorCase{"nan_weight", {0, 1, 0}, {0, 0, 1}, {1, kNaN, 1}, messages::kNonFiniteWeight},
        ErrorCase{"inf_weight", {0, 1, 0}, {0, 0, 1}, {1, kInf, 1}, messages::kNonFiniteWeight},
        ErrorCase{"negative_weight", {0, 1, 0}, {0, 0, 1}, {1, -1, 1}, messages::kNegativeWeight},
        ErrorCase{"negative_zero_is_zero",
                  {0, 1, 0, 1},
                  {0, 0, 1, 1},
                  {1, -0.0, 1, 0},
                  messages::kTooFewWeighted},
        ErrorCase{
            "two_weighted", {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 2, 0}, messages::kTooFewWeighted},
        ErrorCase{"all_equal", {2, 2, 2, 2}, {-1, -1, -1, -1}, {}, messages::kCoincident},
        ErrorCase{"equal_where_weighted",
                  {2, 2, 2, 5},
                  {-1, -1, -1, 7},
                  {1, 1, 1, 0},
                  messages::kCoincident},
        ErrorCase{"collinear", {0, 1, 2, 3, 4}, {1, 3, 5, 7, 9}, {}, messages::kNoFiniteCircle},
        ErrorCase{"collinear_three", {-1, 0, 1}, {0, 0, 0}, {}, messages::kNoFiniteCircle},
        ErrorCase{"two_places", {0, 0, 1, 1}, {0, 0, 1, 1}, {}, messages::kNoFiniteCircle},
        ErrorCase{"two_places_weighted",
                  {0, 3, 1, 7},
                  {0, 3, 1, 8},
                  {1, 0, 5, 0},
                  messages::kTooFewWeighted},
        ErrorCase{"collinear_far_out",
                  {1e6, 1e6 + 1, 1e6 + 2, 1e6 + 3},
                  {-2e6, -2e6, -2e6, -2e6},
                  {},
                  messages::kNoFiniteCircle},
        ErrorCase{
            "mean_overflows", {1.5e308, 1.6e308, 1.7e308}, {0, 1, 0}, {}, messages::kTooLarge}),
    test_support::case_name);

// ---------------------------------------------------------------------------
// The geometric fit on noisy short arcs: it converges, never costs more
// than the Hyper fit it starts from, and stays within 10 radii of the truth
// with 1 % noise from 30 degrees and with 5 % from 60 degrees. (On 30
// degrees with 5 % noise the least-squares circle itself can lie beyond:
// the noise exceeds the arc's sagitta, and the minimum of the orthogonal
// distances is a near-line of lower cost than the true circle.)

double cost(const Cloud& cloud, const CircleFit& fit) {
  double sum = 0.0;
  for (std::size_t i = 0; i < cloud.xs.size(); ++i) {
    const double d = std::hypot(cloud.xs[i] - fit.cx, cloud.ys[i] - fit.cy) - fit.radius;
    sum += d * d;
  }
  return sum;
}

struct NoisyArcCase {
  const char* name;
  int degrees;
  double noise;
};

class GeometricOnNoisyArcs : public ::testing::TestWithParam<NoisyArcCase> {};

TEST_P(GeometricOnNoisyArcs, ConvergesDownhillAndStaysNearTheTruth) {
  const NoisyArcCase& c = GetParam();
  for (double s : {1e-6, 1.0, 1e6}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(::testing::Message() << "scale " << s << " seed " << seed);
      const Cloud cloud = arc(c.degrees * kDegree, s, 100, c.noise, seed);
      const CircleFit fit = fit_circle(cloud.xs, cloud.ys, {}, CircleMethod::kGeometric).value();
      const CircleFit start = fit_circle(cloud.xs, cloud.ys, {}, CircleMethod::kHyper).value();
      EXPECT_TRUE(fit.converged);
      EXPECT_LE(fit.iterations, 50);
      EXPECT_LE(cost(cloud, fit), cost(cloud, start) * (1.0 + 1e-12));
      const double r = 2.0 * s;
      EXPECT_LE(std::hypot(fit.cx - 3.0 * s, fit.cy + 4.0 * s), 10.0 * r);
      EXPECT_LE(std::fabs(fit.radius - r), 10.0 * r);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Arcs, GeometricOnNoisyArcs,
                         ::testing::Values(NoisyArcCase{"span30_noise1pct", 30, 0.01},
                                           NoisyArcCase{"span60_noise5pct", 60, 0.05},
                                           NoisyArcCase{"span90_noise5pct", 90, 0.05},
                                           NoisyArcCase{"span180_noise5pct", 180, 0.05},
                                           NoisyArcCase{"span360_noise5pct", 360, 0.05}),
                         test_support::case_name);

// At its result the gradient of the weighted cost in (cx, cy, r) vanishes
// (to rounding, relative to the size of its terms): a minimum, not just a
// stop.
TEST(GeometricFit, EndsAtAStationaryPointOfTheWeightedCost) {
  const Cloud cloud = arc(1.5, 1.0, 40, 0.02, 11);
  std::vector<double> weights;
  for (std::size_t i = 0; i < cloud.xs.size(); ++i)
    weights.push_back(0.5 + static_cast<double>(i % 3));
  const CircleFit fit = fit_circle(cloud.xs, cloud.ys, weights, CircleMethod::kGeometric).value();
  double g[3] = {0, 0, 0}, size = 0.0;
  for (std::size_t i = 0; i < cloud.xs.size(); ++i) {
    const double dx = cloud.xs[i] - fit.cx, dy = cloud.ys[i] - fit.cy;
    const double rho = std::hypot(dx, dy), d = rho - fit.radius;
    g[0] += weights[i] * d * (-dx / rho);
    g[1] += weights[i] * d * (-dy / rho);
    g[2] += weights[i] * d * -1.0;
    size += weights[i] * std::fabs(d);
  }
  for (double gk : g) EXPECT_LE(std::fabs(gk), 1e-9 * size);
}

// Points on a grid whose Hyper circle is centred on one of them (1, 1): the
// distance of that point has no derivative in the centre there, and it must
// not end the fit at its start.
TEST(GeometricFit, APointAtTheStartingCentreDoesNotStopIt) {
  const Cloud cloud{{0, 0, 0, 2, 2, 1, 2, 0, 2}, {1, 1, 2, 2, 1, 1, 0, 0, 1}};
  const CircleFit start = fit_circle(cloud.xs, cloud.ys, {}, CircleMethod::kHyper).value();
  ASSERT_EQ(start.cx, 1.0);
  ASSERT_EQ(start.cy, 1.0);
  const CircleFit fit = fit_circle(cloud.xs, cloud.ys, {}, CircleMethod::kGeometric).value();
  EXPECT_TRUE(fit.converged);
  EXPECT_GT(fit.iterations, 1);
  EXPECT_LT(cost(cloud, fit), cost(cloud, start) * (1.0 - 1e-3));
}

// A fit cut short by its iteration cap says so.
TEST(GeometricFit, StoppedByTheCapIsNotConverged) {
  const Cloud cloud = arc(1.0, 1.0, 50, 0.05, 3);
  auto made = make_cloud(cloud.xs, cloud.ys, {}, 3, messages::kTooFewPoints);
  ASSERT_TRUE(made);
  const FrameCircle start = hyper_fit(made.value()).value();
  const auto run = geometric_fit(made.value(), start, 1);
  ASSERT_TRUE(run);
  EXPECT_EQ(run.value().iterations, 1);
  EXPECT_FALSE(run.value().converged);
}

// ---------------------------------------------------------------------------
// Standard errors: sqrt(diag(sigma^2 (J^T W J)^-1)) at the result, computed
// here from the definition with a cofactor inverse, in the caller's units.

TEST(FitCircleStandardErrors, EqualTheirDefinition) {
  for (CircleMethod method : kMethods) {
    for (bool weighted : {false, true}) {
      SCOPED_TRACE(::testing::Message() << method_name(method) << " weighted " << weighted);
      const Cloud cloud = arc(2.0, 1e3, 30, 0.01, 8);
      std::vector<double> w(cloud.xs.size(), 1.0);
      if (weighted)
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0.25 + static_cast<double>(i % 5);
      const CircleFit fit =
          fit_circle(cloud.xs, cloud.ys, weighted ? w : std::vector<double>{}, method).value();
      double h[3][3] = {}, ssr = 0.0;
      for (std::size_t i = 0; i < cloud.xs.size(); ++i) {
        const double dx = cloud.xs[i] - fit.cx, dy = cloud.ys[i] - fit.cy;
        const double rho = std::hypot(dx, dy), d = rho - fit.radius;
        const double j[3] = {-dx / rho, -dy / rho, -1.0};
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) h[a][b] += w[i] * j[a] * j[b];
        ssr += w[i] * d * d;
      }
      const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                         h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                         h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
      const double inverse_diag[3] = {(h[1][1] * h[2][2] - h[1][2] * h[2][1]) / det,
                                      (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det,
                                      (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det};
      const double sigma2 = ssr / static_cast<double>(cloud.xs.size() - 3);
      for (int k = 0; k < 3; ++k) {
        const double expected = std::sqrt(sigma2 * inverse_diag[k]);
        EXPECT_NEAR(fit.standard_errors[static_cast<std::size_t>(k)], expected, 1e-9 * expected);
      }
      double sw = 0.0;
      for (double wi : w) sw += wi;
      EXPECT_NEAR(fit.rms, std::sqrt(ssr / sw), 1e-12 * fit.rms);
    }
  }
}

// ---------------------------------------------------------------------------
// Recorded bits. The cloud is made of exact values (no sine or cosine of the
// C library), so these are the bits every machine must produce: a change of
// the arithmetic of the fits shows here first.

TEST(FitCircleRecorded, BitsOfAFixedCloud) {
  const std::vector<double> xs = {3.0, 2.5, 1.75, 0.5, -0.25, -1.0, 0.125};
  const std::vector<double> ys = {0.0, 1.5, 2.5, 3.0, 2.75, 2.0, 3.25};
  const std::vector<double> ws = {1.0, 2.0, 0.5, 1.0, 3.0, 1.0, 1.5};
  struct Recorded {
    CircleMethod method;
    bool weighted;
    double cx, cy, radius, rms;
    std::int64_t iterations;
  };
  const Recorded recorded[] = {
      {CircleMethod::kGeometric, false, 0x1.353d52bbb520bp-1, 0x1.471463594fa84p-1,
       0x1.2742e7a19dd37p+1, 0x1.8baf1234de9ffp-3, 7},
      {CircleMethod::kGeometric, true, 0x1.28bf5f4e1d26cp-1, 0x1.61517ef115f9p-1,
       0x1.22696c36da218p+1, 0x1.8299b93cd9f01p-3, 9},
      {CircleMethod::kHyper, false, 0x1.3379b0e4d174ep-1, 0x1.46ce8668b0596p-1,
       0x1.26458430c5742p+1, 0x1.8c18a93c2a24p-3, 0},
      {CircleMethod::kHyper, true, 0x1.26f2112f08c0ep-1, 0x1.596f96d738dccp-1, 0x1.22b5e6a86793p+1,
       0x1.8318b4c30ba16p-3, 0},
      {CircleMethod::kTaubin, false, 0x1.33357cfc78afp-1, 0x1.4658ebd7715aap-1,
       0x1.287d5bd222c7cp+1, 0x1.8c0da2b2c2aa2p-3, 0},
      {CircleMethod::kTaubin, true, 0x1.269327c68f77p-1, 0x1.58c771ac686f2p-1, 0x1.24eb370c69e9fp+1,
       0x1.830bf256fb84ep-3, 0},
  };
  for (const Recorded& r : recorded) {
    SCOPED_TRACE(::testing::Message() << method_name(r.method) << " weighted " << r.weighted);
    const CircleFit fit =
        fit_circle(xs, ys, r.weighted ? ws : std::vector<double>{}, r.method).value();
    EXPECT_TRUE(same_bits(fit.cx, r.cx)) << std::hexfloat << fit.cx;
    EXPECT_TRUE(same_bits(fit.cy, r.cy)) << std::hexfloat << fit.cy;
    EXPECT_TRUE(same_bits(fit.radius, r.radius)) << std::hexfloat << fit.radius;
    EXPECT_TRUE(same_bits(fit.rms, r.rms)) << std::hexfloat << fit.rms;
    EXPECT_EQ(fit.iterations, r.iterations);
  }
}

TEST(ParseCircleMethod, KnowsTheThreeNames) {
  EXPECT_EQ(parse_circle_method("geometric"), CircleMethod::kGeometric);
  EXPECT_EQ(parse_circle_method("hyper"), CircleMethod::kHyper);
  EXPECT_EQ(parse_circle_method("taubin"), CircleMethod::kTaubin);
  EXPECT_EQ(parse_circle_method("Taubin"), std::nullopt);
  EXPECT_EQ(parse_circle_method(""), std::nullopt);
}

}  // namespace
}  // namespace curvalo::fitting
