// L-BFGS: the two-loop product against the explicit inverse BFGS update,
// minimisation of functions with known minima, the settings check, and the
// ways a run ends.
#include "optim/lbfgs.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "optim/run.h"
#include "test_support.h"

namespace curvalo::optim {
namespace {

using test_support::PrintTo;

using V = Vector<2>;
using M = std::array<std::array<double, 2>, 2>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// H <- (I - rho s y^T) H (I - rho y s^T) + rho s s^T, written out in 2-D.
M bfgs_inverse_update(const M& h, const V& s, const V& y) {
  const double rho = 1.0 / (s[0] * y[0] + s[1] * y[1]);
  M left{}, product{}, result{};
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) left[i][j] = (i == j ? 1.0 : 0.0) - rho * s[i] * y[j];
  }
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      for (std::size_t k = 0; k < 2; ++k) product[i][j] += left[i][k] * h[k][j];
    }
  }
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      for (std::size_t k = 0; k < 2; ++k) result[i][j] += product[i][k] * left[j][k];  // left^T
      result[i][j] += rho * s[i] * s[j];
    }
  }
  return result;
}

V times(const M& h, const V& g) {
  return {h[0][0] * g[0] + h[0][1] * g[1], h[1][0] * g[0] + h[1][1] * g[1]};
}

struct Pair {
  V s, y;
};

// Random pairs with s^T y > 0, as a Wolfe line search produces.
std::vector<Pair> random_pairs(std::mt19937_64& rng, std::size_t count) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Pair> pairs;
  while (pairs.size() < count) {
    const V s{unit(rng), unit(rng)}, y{unit(rng), unit(rng)};
    if (s[0] * y[0] + s[1] * y[1] > 0.1) pairs.push_back({s, y});
  }
  return pairs;
}

// The explicit matrix: gamma I from the newest of the pairs it uses, then
// the updates oldest first, over the newest `memory` pairs only.
V explicit_product(const std::vector<Pair>& pairs, std::size_t memory, const V& g) {
  const std::size_t first = pairs.size() > memory ? pairs.size() - memory : 0;
  const Pair& newest = pairs.back();
  const double gamma = (newest.s[0] * newest.y[0] + newest.s[1] * newest.y[1]) /
                       (newest.y[0] * newest.y[0] + newest.y[1] * newest.y[1]);
  M h{{{gamma, 0.0}, {0.0, gamma}}};
  for (std::size_t i = first; i < pairs.size(); ++i)
    h = bfgs_inverse_update(h, pairs[i].s, pairs[i].y);
  return times(h, g);
}

class TwoLoop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TwoLoop, EqualsTheExplicitInverseUpdateOverTheNewestPairs) {
  const std::size_t count = GetParam();
  std::mt19937_64 rng(count);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 50; ++trial) {
    const std::vector<Pair> pairs = random_pairs(rng, count);
    CorrectionMemory<2> memory(5);
    for (const Pair& p : pairs) memory.push(p.s, p.y);
    EXPECT_EQ(memory.size(), std::min<std::size_t>(count, 5));
    const V g{unit(rng), unit(rng)};
    const V expected = explicit_product(pairs, 5, g);
    const V got = memory.inverse_hessian_times(g);
    const double scale = std::hypot(expected[0], expected[1]);
    EXPECT_NEAR(got[0], expected[0], 1e-10 * scale);
    EXPECT_NEAR(got[1], expected[1], 1e-10 * scale);
    // Secant equation for the newest pair, whatever gamma is.
    const V hy = memory.inverse_hessian_times(pairs.back().y);
    EXPECT_NEAR(hy[0], pairs.back().s[0], 1e-10);
    EXPECT_NEAR(hy[1], pairs.back().s[1], 1e-10);
  }
}

// 1 to 5 pairs fill the memory; 6 and 9 drop the oldest.
INSTANTIATE_TEST_SUITE_P(PairCounts, TwoLoop, ::testing::Values(1, 2, 3, 5, 6, 9));

TEST(CorrectionMemory, WithoutPairsIsTheIdentity) {
  CorrectionMemory<2> memory(5);
  EXPECT_EQ(memory.inverse_hessian_times(V{0.25, -3.0}), (V{0.25, -3.0}));
}

// ---------------------------------------------------------------------------
// Problems. Each counts its evaluations.

struct Counted {
  double (*f)(const V&);
  V (*df)(const V&);
  int* evaluations;
  double cost(const V& x) {
    ++*evaluations;
    return f(x);
  }
  V gradient(const V& x) {
    ++*evaluations;
    return df(x);
  }
};

double rosenbrock(const V& p) {
  const double a = 1.0 - p[0], b = p[1] - p[0] * p[0];
  return a * a + 100.0 * b * b;
}
V rosenbrock_gradient(const V& p) {
  const double b = p[1] - p[0] * p[0];
  return {-2.0 * (1.0 - p[0]) - 400.0 * p[0] * b, 200.0 * b};
}
double bowl(const V& p) {
  const double u = p[0] - 3.0, v = p[1] + 1.0;
  return u * u + 10.0 * v * v + 2.0 * u * v;
}
V bowl_gradient(const V& p) {
  const double u = p[0] - 3.0, v = p[1] + 1.0;
  return {2.0 * u + 2.0 * v, 20.0 * v + 2.0 * u};
}

LbfgsSettings settings_with_c1(double c1) {
  LbfgsSettings settings;
  settings.line_search.ftol = c1;
  return settings;
}

struct MinimumCase {
  const char* name;
  double (*f)(const V&);
  V (*df)(const V&);
  V start;
  double c1;
  V minimiser;
};

class LbfgsMinimises : public ::testing::TestWithParam<MinimumCase> {};

// Every iteration takes a step from a line search that met the strong Wolfe
// conditions, so the cost falls and y^T s > 0 (which keeps H positive
// definite) at every step.
TEST_P(LbfgsMinimises, ConvergesThroughWolfeSteps) {
  const MinimumCase& c = GetParam();
  int evaluations = 0;
  auto created =
      Lbfgs<2, Counted>::create(Counted{c.f, c.df, &evaluations}, c.start, settings_with_c1(c.c1));
  ASSERT_TRUE(created.has_value());
  auto& method = created.value();
  method.initialize();
  int k = 0;
  for (; k < 1000 && !method.converged(); ++k) {
    const Candidate<2> before = method.current();
    const V g_before = method.gradient();
    ASSERT_EQ(method.iterate().value(), Progress::kContinue)
        << method.line_search_error()->describe();
    const V s{method.current().point[0] - before.point[0],
              method.current().point[1] - before.point[1]};
    const V y{method.gradient()[0] - g_before[0], method.gradient()[1] - g_before[1]};
    EXPECT_LT(method.current().cost, before.cost) << "iteration " << k;
    EXPECT_GT(s[0] * y[0] + s[1] * y[1], 0.0) << "iteration " << k;
  }
  ASSERT_TRUE(method.converged());
  EXPECT_LT(std::hypot(method.gradient()[0], method.gradient()[1]), 0x1p-26);
  EXPECT_NEAR(method.current().point[0], c.minimiser[0], 1e-7);
  EXPECT_NEAR(method.current().point[1], c.minimiser[1], 1e-7);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, LbfgsMinimises,
    ::testing::Values(
        MinimumCase{"bowl", bowl, bowl_gradient, {0, 0}, 1e-4, {3, -1}},
        MinimumCase{"rosenbrock", rosenbrock, rosenbrock_gradient, {-1.2, 1}, 1e-4, {1, 1}},
        MinimumCase{
            "rosenbrock_tiny_c1", rosenbrock, rosenbrock_gradient, {-1.2, 1}, 1e-15, {1, 1}},
        MinimumCase{"rosenbrock_c1_half", rosenbrock, rosenbrock_gradient, {-1.2, 1}, 0.5, {1, 1}}),
    test_support::case_name);

// ---------------------------------------------------------------------------
// The settings check runs before anything is evaluated.

struct SettingsCase {
  const char* name;
  LbfgsSettings settings;
  const char* error;  // nullptr: accepted
};

class LbfgsSettingsCheck : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(LbfgsSettingsCheck, AreCheckedBeforeAnyEvaluation) {
  const SettingsCase& c = GetParam();
  int evaluations = 0;
  const auto created =
      Lbfgs<2, Counted>::create(Counted{bowl, bowl_gradient, &evaluations}, V{0, 0}, c.settings);
  EXPECT_EQ(evaluations, 0);
  if (c.error == nullptr) {
    EXPECT_TRUE(created.has_value()) << created.error().describe();
  } else {
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind, errors::OptimError::Kind::kInvalidParameter);
    EXPECT_EQ(created.error().describe(), c.error);
  }
}

LbfgsSettings with_c2(double c2) {
  LbfgsSettings settings;
  settings.line_search.gtol = c2;
  return settings;
}

LbfgsSettings with_memory(std::size_t memory) {
  LbfgsSettings settings;
  settings.memory = memory;
  return settings;
}

constexpr const char* kC1Error = "invalid parameter: line search parameter c1 must lie in (0, c2)";

INSTANTIATE_TEST_SUITE_P(
    Cases, LbfgsSettingsCheck,
    ::testing::Values(
        SettingsCase{"c1_zero", settings_with_c1(0.0), kC1Error},
        SettingsCase{"c1_negative", settings_with_c1(-1.0), kC1Error},
        SettingsCase{"c1_equal_to_c2", settings_with_c1(0.9), kC1Error},
        SettingsCase{"c1_one", settings_with_c1(1.0), kC1Error},
        SettingsCase{"c1_nan", settings_with_c1(kNaN), kC1Error},
        SettingsCase{"c1_half", settings_with_c1(0.5), nullptr},
        SettingsCase{"c1_smallest", settings_with_c1(std::numeric_limits<double>::denorm_min()),
                     nullptr},
        SettingsCase{"c2_one", with_c2(1.0),
                     "invalid parameter: line search parameter c2 must lie in (c1, 1)"},
        SettingsCase{"no_memory", with_memory(0),
                     "invalid parameter: L-BFGS memory must hold at least one correction pair"}),
    test_support::case_name);

// ---------------------------------------------------------------------------
// Ends of a run.

template <class Problem>
RunResult<2> run_lbfgs(Problem problem, V start, std::uint64_t max_iters,
                       LbfgsSettings settings = settings_with_c1(1e-4)) {
  auto created = Lbfgs<2, Problem>::create(std::move(problem), start, settings);
  EXPECT_TRUE(created.has_value());
  auto outcome = run(created.value(), max_iters);
  EXPECT_TRUE(outcome.has_value());
  return outcome.value();
}

TEST(Lbfgs, NoIterationReturnsTheStart) {
  int evaluations = 0;
  const RunResult<2> result =
      run_lbfgs(Counted{rosenbrock, rosenbrock_gradient, &evaluations}, V{-1.2, 1}, 0);
  EXPECT_EQ(result.end, RunEnd::kIterationCap);
  EXPECT_EQ(result.best->point, (V{-1.2, 1}));
  EXPECT_EQ(evaluations, 2);  // one cost, one gradient
}

TEST(Lbfgs, SmallGradientAtTheStartStopsBeforeTheFirstIteration) {
  int evaluations = 0;
  const RunResult<2> result =
      run_lbfgs(Counted{bowl, bowl_gradient, &evaluations}, V{3.0 + 1e-10, -1.0}, 1000);
  EXPECT_EQ(result.end, RunEnd::kConverged);
  EXPECT_EQ(result.iterations, 0u);
}

// The cost is a staircase, the gradient that of the smooth bowl below it:
// the first step stays on the step of the staircase, the cost does not
// change, and the run stops although the gradient is not small.
struct Staircase {
  double cost(const V& x) const { return std::floor(x[0] * x[0] + x[1] * x[1]); }
  V gradient(const V& x) const { return {2.0 * x[0], 2.0 * x[1]}; }
};

TEST(Lbfgs, UnchangedCostStopsTheRun) {
  Staircase problem;
  auto created = Lbfgs<2, Staircase>::create(problem, V{0.9, 0.0}, settings_with_c1(1e-4));
  auto& method = created.value();
  const auto outcome = run(method, 1000);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome.value().end, RunEnd::kConverged);
  EXPECT_EQ(outcome.value().iterations, 1u);
  EXPECT_GT(std::hypot(method.gradient()[0], method.gradient()[1]), 0x1p-26);
}

// 1 + 10^6 times the bowl, with the forward-difference gradient of step
// 2^-26. Near the minimum the steps of a line search differ by less than
// the rounding of x + step d, so most trials repeat a point.
struct StiffBowl {
  std::vector<std::vector<V>>* asked;  // the points of each iteration's search
  static double f(const V& p) { return 1.0 + 1e6 * bowl(p); }
  double cost(const V& x) const {
    asked->back().push_back(x);
    return f(x);
  }
  V gradient(const V& x) const {
    constexpr double h = 0x1p-26;
    const double f0 = f(x);
    return {(f(V{x[0] + h, x[1]}) - f0) / h, (f(V{x[0], x[1] + h}) - f0) / h};
  }
};

bool same_bits(const V& a, const V& b) {
  return std::bit_cast<std::uint64_t>(a[0]) == std::bit_cast<std::uint64_t>(b[0]) &&
         std::bit_cast<std::uint64_t>(a[1]) == std::bit_cast<std::uint64_t>(b[1]);
}

// A line search asks about each point once, and never about the point it
// starts from, whose cost and gradient it already has.
TEST(Lbfgs, EvaluatesEachPointOncePerLineSearch) {
  std::vector<std::vector<V>> asked(1);
  auto created = Lbfgs<2, StiffBowl>::create(StiffBowl{&asked}, V{0, 0}, settings_with_c1(1e-15));
  auto& method = created.value();
  method.initialize();
  for (int k = 0; k < 1000 && !method.converged(); ++k) {
    const V from = method.current().point;
    asked.emplace_back();
    ASSERT_EQ(method.iterate().value(), Progress::kContinue);
    const std::vector<V>& points = asked.back();
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_FALSE(same_bits(points[i], from)) << "iteration " << k;
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(same_bits(points[i], points[j])) << "iteration " << k << ", trial " << i;
      }
    }
  }
  EXPECT_TRUE(method.converged());
  EXPECT_NEAR(method.current().point[0], 3.0, 1e-7);
  EXPECT_NEAR(method.current().point[1], -1.0, 1e-7);
}

// Problems whose gradient misleads the line search. The cost x0 rises
// along +x0 while the gradient claims it falls, so every trial is worse
// than the start and the first search stops at stpmin; the pair it leaves
// spoils the next direction. With a constant gradient y = 0, so the
// direction is NaN and the search meets it. With g0 = -1 - x0, y^T s < 0,
// and the two-loop product turns the direction uphill (g^T d > 0). Either
// way the run ends normally, with the start as its best point.
struct Misleading {
  double slope_change;  // d g0 / d x0
  double cost(const V& x) const { return x[0]; }
  V gradient(const V& x) const { return {-1.0 + slope_change * x[0], 0.0}; }
};

struct MisleadingCase {
  const char* name;
  double slope_change;
  const char* error;
};

class LbfgsLineSearchErrors : public ::testing::TestWithParam<MisleadingCase> {};

TEST_P(LbfgsLineSearchErrors, EndTheRunWithTheBestSoFar) {
  const MisleadingCase& c = GetParam();
  auto created =
      Lbfgs<2, Misleading>::create(Misleading{c.slope_change}, V{0.0, 0.0}, settings_with_c1(1e-4));
  auto& method = created.value();
  const auto outcome = run(method, 1000);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome.value().end, RunEnd::kEndedByMethod);
  EXPECT_EQ(outcome.value().iterations, 1u);
  ASSERT_TRUE(method.line_search_error().has_value());
  EXPECT_EQ(method.line_search_error()->describe(), c.error);
  EXPECT_EQ(outcome.value().best->point, (V{0.0, 0.0}));
  // The point of the failed search is not taken.
  EXPECT_EQ(method.current().point, (V{0x1p-26, 0.0}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LbfgsLineSearchErrors,
    ::testing::Values(
        MisleadingCase{"nan_direction", 0.0,
                       "line search failed: step selection met a value that is not finite"},
        MisleadingCase{"uphill_direction", -1.0,
                       "line search failed: the search direction is not a descent direction"}),
    test_support::case_name);

struct EndCase {
  const char* name;
  double (*f)(const V&);
  V (*df)(const V&);
  V start;
  std::uint64_t max_iters;
  bool has_best;
};

class LbfgsNonFinite : public ::testing::TestWithParam<EndCase> {};

// Non-finite costs or gradients end the run within the cap, however large.
TEST_P(LbfgsNonFinite, EndTheRun) {
  const EndCase& c = GetParam();
  int evaluations = 0;
  const RunResult<2> result = run_lbfgs(Counted{c.f, c.df, &evaluations}, c.start, c.max_iters);
  EXPECT_EQ(result.best.has_value(), c.has_best);
  EXPECT_LT(evaluations, 10000);
}

double nan_cost(const V&) { return kNaN; }
V nan_gradient(const V&) { return {kNaN, kNaN}; }
double linear(const V& x) { return -x[0]; }
V linear_gradient(const V&) { return {-1.0, 0.0}; }
double inf_beyond_one(const V& x) {
  return x[0] > 1.0 ? std::numeric_limits<double>::infinity() : -x[0];
}

constexpr std::uint64_t kNoCap = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, LbfgsNonFinite,
    ::testing::Values(
        EndCase{"nan_cost", nan_cost, bowl_gradient, {0, 0}, kNoCap, false},
        EndCase{"nan_gradient", bowl, nan_gradient, {0, 0}, kNoCap, true},
        // Unbounded below: the line search extrapolates until a trial step
        // overflows.
        EndCase{"unbounded", linear, linear_gradient, {0, 0}, kNoCap, true},
        EndCase{"infinite_cost_ahead", inf_beyond_one, linear_gradient, {0, 0}, kNoCap, true}),
    test_support::case_name);

}  // namespace
}  // namespace curvalo::optim
