// The Moré-Thuente line search on the test functions of Moré & Thuente
// (1994), on searches that end other than by convergence, and on random
// quartics.
#include "optim/more_thuente.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace curvalo::optim {
namespace {

using test_support::PrintTo;

using Phi = std::function<LineSample(double)>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Function 1: -a / (a^2 + b).
Phi function1(double b) {
  return [b](double a) {
    const double den = a * a + b;
    return LineSample{-a / den, (a * a - b) / (den * den)};
  };
}

// Function 2: (a + b)^5 - 2 (a + b)^4.
Phi function2(double b) {
  return [b](double a) {
    const double u = a + b;
    return LineSample{std::pow(u, 5) - 2.0 * std::pow(u, 4), u * u * u * (5.0 * u - 8.0)};
  };
}

// Function 3: a piecewise linear-quadratic valley with a sine ripple of l
// half-periods per unit.
Phi function3(double b, double l) {
  return [b, l](double a) {
    double f0 = 0.0, g0 = 0.0;
    if (a <= 1.0 - b) {
      f0 = 1.0 - a;
      g0 = -1.0;
    } else if (a >= 1.0 + b) {
      f0 = a - 1.0;
      g0 = 1.0;
    } else {
      f0 = (a - 1.0) * (a - 1.0) / (2.0 * b) + b / 2.0;
      g0 = (a - 1.0) / b;
    }
    const double w = l * std::numbers::pi / 2.0;
    return LineSample{f0 + 2.0 * (1.0 - b) / (l * std::numbers::pi) * std::sin(w * a),
                      g0 + (1.0 - b) * std::cos(w * a)};
  };
}

// Functions 4 to 6: g(b1) sqrt((1 - a)^2 + b2^2) + g(b2) sqrt(a^2 + b1^2),
// with g(b) = sqrt(1 + b^2) - b.
Phi yanai(double b1, double b2) {
  const auto gamma = [](double b) { return std::sqrt(1.0 + b * b) - b; };
  const double g1 = gamma(b1), g2 = gamma(b2);
  return [=](double a) {
    const double r1 = std::sqrt((1.0 - a) * (1.0 - a) + b2 * b2);
    const double r2 = std::sqrt(a * a + b1 * b1);
    return LineSample{g1 * r1 + g2 * r2, g1 * (a - 1.0) / r1 + g2 * a / r2};
  };
}

// phi(a) = F(1 - a): the same function searched from a = 1 towards 0.
Phi reversed(Phi forward) {
  return [forward](double a) {
    const LineSample s = forward(1.0 - a);
    return LineSample{s.f, -s.g};
  };
}

struct Recorded {
  errors::Expected<LineSearchResult, errors::OptimError> outcome;
  std::vector<double> trials;
};

Recorded search(const Phi& phi, double first_step, const LineSearchSettings& settings) {
  std::vector<double> trials;
  auto outcome = more_thuente(
      [&](double stp) {
        trials.push_back(stp);
        return phi(stp);
      },
      phi(0.0), first_step, settings);
  return {std::move(outcome), std::move(trials)};
}

// ---------------------------------------------------------------------------
// Reference runs: the 24 runs of the paper's Tables 1-6, the searches that
// use the auxiliary function psi, and the starting steps at which the
// extrapolation interval's lower end tells the original rules from the
// later variant that starts extrapolation at stp + 1.1 (stp - stx).
//
// Counts and steps are those of an independent double-precision re-run of
// the paper's algorithm; the paper prints two digits. Where its figures
// differ, the comment says why.

enum class SlopeCheck {
  kRelative,       // phi' within 1e-3 relative of the figure
  kCurvatureOnly,  // phi' moves with the last bits of the step; only |phi'| <= eta |phi'(0)|
};

struct ReferenceRun {
  const char* name;
  Phi phi;
  double ftol, gtol, first_step;
  std::uint64_t evaluations;
  double step, slope;
  SlopeCheck slope_check = SlopeCheck::kRelative;
};

class ReferenceRuns : public ::testing::TestWithParam<ReferenceRun> {};

TEST_P(ReferenceRuns, ConvergeInTheReferenceCountAtTheReferenceStep) {
  const ReferenceRun& run = GetParam();
  LineSearchSettings settings;  // xtol 1e-10, stpmin 2^-26, stpmax +inf
  settings.ftol = run.ftol;
  settings.gtol = run.gtol;
  const Recorded r = search(run.phi, run.first_step, settings);
  ASSERT_TRUE(r.outcome.has_value()) << r.outcome.error().describe();
  const LineSearchResult& result = r.outcome.value();
  EXPECT_EQ(result.end, LineSearchEnd::kConverged);
  EXPECT_EQ(result.evaluations, run.evaluations);
  EXPECT_EQ(r.trials.size(), run.evaluations);
  EXPECT_NEAR(result.step, run.step, 1e-6 * run.step);

  const LineSample at_zero = run.phi(0.0);
  EXPECT_LE(result.f, at_zero.f + run.ftol * result.step * at_zero.g);
  EXPECT_LE(std::abs(result.g), run.gtol * std::abs(at_zero.g));
  if (run.slope_check == SlopeCheck::kRelative) {
    EXPECT_NEAR(result.g, run.slope, 1e-3 * std::abs(run.slope));
  }
  // The reported sample is the function at the reported step.
  EXPECT_EQ(result.f, run.phi(result.step).f);
}

INSTANTIATE_TEST_SUITE_P(
    PaperTables, ReferenceRuns,
    ::testing::Values(
        // Table 1: function 1, beta = 2, mu = 0.001, eta = 0.1.
        ReferenceRun{"t1_1e_3", function1(2), 1e-3, 0.1, 1e-3, 6, 1.365, -9.1645e-3},
        ReferenceRun{"t1_1e_1", function1(2), 1e-3, 0.1, 1e-1, 3, 1.441372079, 4.6645e-3},
        ReferenceRun{"t1_1e1", function1(2), 1e-3, 0.1, 1e1, 1, 10, 9.4195e-3},
        ReferenceRun{"t1_1e3", function1(2), 1e-3, 0.1, 1e3, 4, 36.88760696, 7.3169e-4},
        // Table 2: function 2, beta = 0.004, mu = eta = 0.1. The slopes at
        // the minimiser 1.596 are about 20 (alpha - 1.596), so they are
        // last-bit noise of the final interpolation: the paper's 7.1e-9 for
        // the first run is reproduced by no double-precision re-run
        // (3.8e-9). Only the curvature bound is checked for this table.
        ReferenceRun{"t2_1e_3", function2(0.004), 0.1, 0.1, 1e-3, 12, 1.596, 3.81e-9,
                     SlopeCheck::kCurvatureOnly},
        ReferenceRun{"t2_1e_1", function2(0.004), 0.1, 0.1, 1e-1, 8, 1.596, 1.01e-10,
                     SlopeCheck::kCurvatureOnly},
        ReferenceRun{"t2_1e1", function2(0.004), 0.1, 0.1, 1e1, 8, 1.596, -4.97e-9,
                     SlopeCheck::kCurvatureOnly},
        ReferenceRun{"t2_1e3", function2(0.004), 0.1, 0.1, 1e3, 11, 1.595999999, -2.31e-8,
                     SlopeCheck::kCurvatureOnly},
        // Table 3: function 3, beta = 0.01, l = 39, mu = eta = 0.1.
        ReferenceRun{"t3_1e_3", function3(0.01, 39), 0.1, 0.1, 1e-3, 12, 0.9999996798, -5.1440e-5},
        ReferenceRun{"t3_1e_1", function3(0.01, 39), 0.1, 0.1, 1e-1, 12, 0.9999988034, -1.9224e-4},
        ReferenceRun{"t3_1e1", function3(0.01, 39), 0.1, 0.1, 1e1, 10, 0.9999999876, -1.9892e-6},
        ReferenceRun{"t3_1e3", function3(0.01, 39), 0.1, 0.1, 1e3, 13, 0.9999999017, -1.5789e-5},
        // Table 4: beta1 = beta2 = 0.001, mu = eta = 0.001. The paper prints
        // 0.08 for the first run; the trials are the pure extrapolation
        // 0.001, 0.005, 0.021, 0.085, so 0.085 is exact.
        ReferenceRun{"t4_1e_3", yanai(0.001, 0.001), 1e-3, 1e-3, 1e-3, 4, 0.085, -6.8531e-5},
        ReferenceRun{"t4_1e_1", yanai(0.001, 0.001), 1e-3, 1e-3, 1e-1, 1, 0.1, -4.9330e-5},
        ReferenceRun{"t4_1e1", yanai(0.001, 0.001), 1e-3, 1e-3, 1e1, 3, 0.3491046164, -2.9195e-6},
        ReferenceRun{"t4_1e3", yanai(0.001, 0.001), 1e-3, 1e-3, 1e3, 4, 0.8294012432, 1.6436e-5},
        // Table 5: beta1 = 0.01, beta2 = 0.001, mu = eta = 0.001.
        ReferenceRun{"t5_1e_3", yanai(0.01, 0.001), 1e-3, 1e-3, 1e-3, 6, 0.07501087060, 1.9025e-4},
        ReferenceRun{"t5_1e_1", yanai(0.01, 0.001), 1e-3, 1e-3, 1e-1, 3, 0.07751042198, 7.3935e-4},
        ReferenceRun{"t5_1e1", yanai(0.01, 0.001), 1e-3, 1e-3, 1e1, 7, 0.07314201107, -2.5691e-4},
        ReferenceRun{"t5_1e3", yanai(0.01, 0.001), 1e-3, 1e-3, 1e3, 8, 0.07615927320, 4.4913e-4},
        // Table 6: beta1 = 0.001, beta2 = 0.01, mu = eta = 0.001.
        ReferenceRun{"t6_1e_3", yanai(0.001, 0.01), 1e-3, 1e-3, 1e-3, 13, 0.9279032286, 5.2203e-4},
        ReferenceRun{"t6_1e_1", yanai(0.001, 0.01), 1e-3, 1e-3, 1e-1, 11, 0.9261500138, 8.3588e-5},
        ReferenceRun{"t6_1e1", yanai(0.001, 0.01), 1e-3, 1e-3, 1e1, 8, 0.9247816734, -2.3788e-4},
        ReferenceRun{"t6_1e3", yanai(0.001, 0.01), 1e-3, 1e-3, 1e3, 11, 0.9243979068, -3.2498e-4}),
    test_support::case_name);

// Functions 4-6 searched from 1 towards 0 with mu = 0.1, eta = 0.9: most
// step selections here are made on psi, so these fail if the psi shift is
// not undone or stage one ends at the wrong trial.
INSTANTIATE_TEST_SUITE_P(
    AuxiliaryFunction, ReferenceRuns,
    ::testing::Values(ReferenceRun{"f4_reversed", reversed(yanai(0.001, 0.001)), 0.1, 0.9, 1.0, 6,
                                   0.003852163445, -0.0320494},
                      ReferenceRun{"f5_reversed", reversed(yanai(0.01, 0.001)), 0.1, 0.9, 1.0, 6,
                                   0.004012590512, -0.0382835},
                      ReferenceRun{"f6_reversed", reversed(yanai(0.001, 0.01)), 0.1, 0.9, 1.0, 4,
                                   0.04344664438, -0.0165039}),
    test_support::case_name);

// Unbracketed trials may fall anywhere in [stx, stp + 4 (stp - stx)]. The
// later variant lifts the lower end to stp + 1.1 (stp - stx), which gives
// 5 trials ending at 1.554 for function 1 and 10 trials for function 3.
INSTANTIATE_TEST_SUITE_P(ExtrapolationLowerEnd, ReferenceRuns,
                         ::testing::Values(ReferenceRun{"f1_1e_2", function1(2), 1e-3, 0.1, 1e-2, 5,
                                                        1.222977401, -0.041271},
                                           ReferenceRun{"f3_1e_2", function3(0.01, 39), 0.1, 0.1,
                                                        1e-2, 16, 0.9999991441, 0.0,
                                                        SlopeCheck::kCurvatureOnly}),
                         test_support::case_name);

// The trial sequences themselves, for the runs whose path crosses most
// branches: pure extrapolation, repeated case 1 on psi, and the bracketed
// phase of function 2.
struct TrialSequence {
  const char* name;
  Phi phi;
  double ftol, gtol, first_step;
  std::vector<double> trials;
};

class TrialSequences : public ::testing::TestWithParam<TrialSequence> {};

TEST_P(TrialSequences, FollowTheReference) {
  const TrialSequence& c = GetParam();
  LineSearchSettings settings;
  settings.ftol = c.ftol;
  settings.gtol = c.gtol;
  const Recorded r = search(c.phi, c.first_step, settings);
  ASSERT_EQ(r.trials.size(), c.trials.size());
  for (std::size_t i = 0; i < c.trials.size(); ++i) {
    // The reference prints six significant digits.
    EXPECT_NEAR(r.trials[i], c.trials[i], 5e-6 * c.trials[i]) << "trial " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reference, TrialSequences,
    ::testing::Values(
        TrialSequence{
            "t1_1e_3", function1(2), 1e-3, 0.1, 1e-3, {0.001, 0.005, 0.021, 0.085, 0.341, 1.365}},
        TrialSequence{"t1_1e3", function1(2), 1e-3, 0.1, 1e3, {1000, 332.835, 110.784, 36.8876}},
        TrialSequence{"t2_1e_3",
                      function2(0.004),
                      0.1,
                      0.1,
                      1e-3,
                      {0.001, 0.005, 0.021, 0.085, 0.341, 1.365, 5.461, 2.10702, 1.55169, 1.59758,
                       1.59586, 1.596}},
        TrialSequence{"t3_1e_3",
                      function3(0.01, 39),
                      0.1,
                      0.1,
                      1e-3,
                      {0.001, 0.005, 0.021, 0.085, 0.261251, 0.966255, 3.78627, 1.60443, 1.08439,
                       0.996752, 1.00013, 1}},
        TrialSequence{"t5_1e1",
                      yanai(0.01, 0.001),
                      1e-3,
                      1e-3,
                      1e1,
                      {10, 0.994821, 0.336278, 0.117403, 0.039917, 0.0805329, 0.073142}},
        TrialSequence{"t6_1e_3",
                      yanai(0.001, 0.01),
                      1e-3,
                      1e-3,
                      1e-3,
                      {0.001, 0.005, 0.021, 0.085, 0.341, 1.365, 0.358122, 1.02266, 0.592254,
                       0.876323, 0.972907, 0.915719, 0.927903}}),
    test_support::case_name);

// ---------------------------------------------------------------------------
// Searches that do not end by convergence.

struct OtherEnd {
  const char* name;
  Phi phi;
  LineSearchSettings settings;
  double first_step;
  LineSearchEnd end;
  std::vector<double> trials;  // the exact trial sequence
};

class LineSearchOtherEnds : public ::testing::TestWithParam<OtherEnd> {};

TEST_P(LineSearchOtherEnds, EndAsTheRulesSay) {
  const OtherEnd& c = GetParam();
  const Recorded r = search(c.phi, c.first_step, c.settings);
  ASSERT_TRUE(r.outcome.has_value()) << r.outcome.error().describe();
  EXPECT_EQ(r.outcome.value().end, c.end);
  EXPECT_EQ(r.trials, c.trials);
  EXPECT_EQ(r.outcome.value().step, c.trials.back());
}

const Phi kDescent = [](double a) { return LineSample{-a, -1.0}; };
const Phi kSteepBowl = [](double a) { return LineSample{-a + 1e12 * a * a, -1.0 + 2e12 * a}; };

INSTANTIATE_TEST_SUITE_P(Bounds, LineSearchOtherEnds,
                         ::testing::Values(
                             // Still descending at the upper bound.
                             OtherEnd{"at_stpmax",
                                      kDescent,
                                      {.ftol = 1e-3, .gtol = 0.9, .stpmax = 10.0},
                                      1.0,
                                      LineSearchEnd::kStepAtMax,
                                      {1.0, 5.0, 10.0}},
                             // No sufficient decrease even at the lower bound.
                             OtherEnd{"at_stpmin",
                                      kSteepBowl,
                                      {.ftol = 1e-3, .gtol = 0.9, .stpmin = 1e-3},
                                      1.0,
                                      LineSearchEnd::kStepAtMin,
                                      {1.0, 1e-3}}),
                         test_support::case_name);

// A kink at 1 where no step meets the curvature condition: the bracket
// closes on the kink instead.
TEST(MoreThuente, KinkEndsWhenTheBracketCloses) {
  const Phi kink = [](double a) {
    return a < 1.0 ? LineSample{-a, -1.0} : LineSample{2.0 * (a - 1.0) - 1.0, 2.0};
  };
  const Recorded r = search(kink, 0.5, {.ftol = 1e-3, .gtol = 0.1});
  ASSERT_TRUE(r.outcome.has_value());
  EXPECT_EQ(r.outcome.value().end, LineSearchEnd::kBracketClosed);
  EXPECT_LT(std::abs(r.outcome.value().step - 1.0), 1e-9);
  EXPECT_LE(r.trials.size(), 40u);
}

// Failures: refused before the first evaluation, or met on the way.
struct Failure {
  const char* name;
  Phi phi;
  LineSearchSettings settings;
  double first_step;
  errors::OptimError::Kind kind;
  std::size_t max_trials;  // the search must stop within this many
};

class LineSearchFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(LineSearchFailures, AreErrorsAndEnd) {
  const Failure& c = GetParam();
  const Recorded r = search(c.phi, c.first_step, c.settings);
  ASSERT_FALSE(r.outcome.has_value());
  EXPECT_EQ(r.outcome.error().kind, c.kind);
  EXPECT_LE(r.trials.size(), c.max_trials);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
using Kind = errors::OptimError::Kind;

INSTANTIATE_TEST_SUITE_P(
    Refused, LineSearchFailures,
    ::testing::Values(
        Failure{"uphill",
                [](double a) {
                  return LineSample{a, 1.0};
                },
                {},
                1.0,
                Kind::kLineSearch,
                0},
        Failure{"flat",
                [](double) {
                  return LineSample{0.0, 0.0};
                },
                {},
                1.0,
                Kind::kLineSearch,
                0},
        Failure{"ftol_zero", kDescent, {.ftol = 0.0}, 1.0, Kind::kInvalidParameter, 0},
        Failure{"ftol_nan", kDescent, {.ftol = kNaN}, 1.0, Kind::kInvalidParameter, 0},
        Failure{"gtol_one", kDescent, {.gtol = 1.0}, 1.0, Kind::kInvalidParameter, 0},
        Failure{"xtol_negative", kDescent, {.xtol = -1.0}, 1.0, Kind::kInvalidParameter, 0},
        Failure{"stpmax_below_stpmin",
                kDescent,
                {.stpmin = 2.0, .stpmax = 1.0},
                1.0,
                Kind::kInvalidParameter,
                0},
        Failure{"first_step_zero", kDescent, {}, 0.0, Kind::kInvalidParameter, 0},
        Failure{"first_step_infinite", kDescent, {}, kInf, Kind::kInvalidParameter, 0}),
    test_support::case_name);

INSTANTIATE_TEST_SUITE_P(
    NonFinite, LineSearchFailures,
    ::testing::Values(
        // Unbounded below with stpmax = +inf: trials 1, 5, 21, ... grow
        // fourfold until the next one would be +inf.
        Failure{"unbounded", kDescent, {.ftol = 1e-3, .gtol = 0.9}, 1.0, Kind::kLineSearch, 520},
        Failure{"nan_value",
                [](double) {
                  return LineSample{kNaN, -1.0};
                },
                {},
                1.0,
                Kind::kLineSearch,
                1},
        Failure{"nan_slope",
                [](double a) {
                  return LineSample{-a, a > 0.0 ? kNaN : -1.0};
                },
                {},
                1.0,
                Kind::kLineSearch,
                1},
        Failure{"infinite_value_after_descent",
                [](double a) {
                  return LineSample{a > 2.0 ? kInf : -a, -1.0};
                },
                {.ftol = 1e-3, .gtol = 0.9},
                1.0,
                Kind::kLineSearch,
                2},
        // A NaN slope at 0 is not known to point uphill; the first step
        // selection meets it.
        Failure{"nan_initial_slope",
                [](double a) {
                  return LineSample{-a, a == 0.0 ? kNaN : -1.0};
                },
                {},
                1.0,
                Kind::kLineSearch,
                1}),
    test_support::case_name);

// The samples of a search met late in an L-BFGS run on four points with
// c1 = 0.8999999999999999: the last trial repeats the value and slope of
// the best one, and case 4's cubic through it and the other end has a
// negative discriminant, so the next step is NaN. It must end the search
// as an error, as a NaN sample does, not be clamped into the interval.
TEST(MoreThuente, ANaNStepFromTheInterpolantEndsTheSearchAsAnError) {
  const std::vector<std::array<double, 3>> samples{
      {0.0, 0x1.bc29ad5d45f2ap-49, -0x1.9df6f5421003dp-48},
      {0x1p+0, 0x1.e5d64f74d5e8ap-51, 0x1.794f574ece638p-51},
      {0x1.22520c82d777bp-4, 0x1.86ec20ff8e063p-49, -0x1.7d47ce242ea4bp-48},
      {0x1.5e42350300329p-1, 0x1.eefe6dccae062p-51, -0x1.8a07921b3df9p-50},
      {0x1.57665e7277985p-4, 0x1.7db08241c1b68p-49, -0x1.774ddc114697dp-48},
      {0x1.eb87c652cf8bdp-2, 0x1.5c540b88e6837p-50, -0x1.813c92d239d25p-49},
      {0x1.658c0285f57a4p-4, 0x1.7b4131264c989p-49, -0x1.75b6342db4133p-48},
      {0x1.57b200fd4f68bp-4, 0x1.7da362ed1afaep-49, -0x1.77457f5e089b2p-48},
      {0x1.60d65e296b182p-4, 0x1.7c106466aaa4p-49, -0x1.763df3ef4eb2ep-48},
      {0x1.57e253a1b18dap-4, 0x1.7d9b0bae32028p-49, -0x1.773ff64bdddc3p-48},
      {0x1.57b306918b1c5p-4, 0x1.7da33a9e36d82p-49, -0x1.77454bda66cfp-48},
      {0x1.57d23e8cd7aecp-4, 0x1.7d9ddd80b8abfp-49, -0x1.7741c91a2de86p-48},
      {0x1.57b3a3827d898p-4, 0x1.7da31d75c1e2cp-49, -0x1.77453c89c2402p-48},
      {0x1.57b5799829754p-4, 0x1.7da2d75d376eap-49, -0x1.7744f69418a59p-48},
      {0x1.57b3a68f154bdp-4, 0x1.7da31d75c1e2cp-49, -0x1.77453c89c2402p-48},
  };
  const Phi phi = [&samples](double a) {
    for (const auto& [step, f, g] : samples) {
      if (step == a) return LineSample{f, g};
    }
    ADD_FAILURE() << "a trial off the recorded path: " << a;
    return LineSample{samples[0][1], samples[0][2]};
  };
  // L-BFGS's settings, with c1 = 0.8999999999999999.
  const LineSearchSettings settings{
      .ftol = 0.8999999999999999, .gtol = 0.9, .xtol = 1e-10, .stpmin = 0x1p-26};
  const Recorded r = search(phi, 1.0, settings);
  ASSERT_FALSE(r.outcome.has_value()) << "ended by " << static_cast<int>(r.outcome.value().end);
  EXPECT_EQ(r.outcome.error().kind, errors::OptimError::Kind::kLineSearch);
  EXPECT_EQ(r.trials.size(), samples.size() - 1);
}

// ---------------------------------------------------------------------------
// Invariants on random quartics bounded below, with random first steps and
// tolerances.

TEST(MoreThuente, RandomQuarticsKeepTheInvariants) {
  std::mt19937_64 rng(20240607);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> exponent(-3.0, 3.0);
  for (int n = 0; n < 2000; ++n) {
    // q(a) = c4 a^4 + c3 a^3 + c2 a^2 + c1 a with c4 > 0 and c1 < 0.
    const double c4 = std::pow(10.0, exponent(rng)), c3 = unit(rng) * 5.0, c2 = unit(rng) * 5.0;
    const double c1 = -std::pow(10.0, exponent(rng));
    const Phi phi = [=](double a) {
      return LineSample{((c4 * a + c3) * a + c2) * a * a + c1 * a,
                        ((4.0 * c4 * a + 3.0 * c3) * a + 2.0 * c2) * a + c1};
    };
    LineSearchSettings settings;
    settings.ftol = std::pow(10.0, -1.0 - 3.0 * (unit(rng) + 1.0) / 2.0);  // 1e-4 .. 1e-1
    settings.gtol = settings.ftol + (0.99 - settings.ftol) * (unit(rng) + 1.0) / 2.0;
    const double first_step = std::pow(10.0, exponent(rng));
    const Recorded r = search(phi, first_step, settings);
    SCOPED_TRACE("quartic " + std::to_string(n));
    ASSERT_TRUE(r.outcome.has_value()) << r.outcome.error().describe();
    const LineSearchResult& result = r.outcome.value();
    ASSERT_LE(r.trials.size(), 200u);
    for (double stp : r.trials) {
      EXPECT_GE(stp, settings.stpmin);
      EXPECT_LE(stp, settings.stpmax);
    }
    if (result.end == LineSearchEnd::kConverged) {
      EXPECT_LE(result.f, settings.ftol * result.step * c1);
      EXPECT_LE(std::abs(result.g), settings.gtol * -c1);
    }
    if (result.end != LineSearchEnd::kStepAtMin) {
      EXPECT_LE(result.f, 0.0);
    }
  }
}

}  // namespace
}  // namespace curvalo::optim
