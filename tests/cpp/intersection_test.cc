// The overlap test: K(s) against closed forms, the documented exact values,
// the search's tolerance and iteration rules, and the inversion messages.
#include "ellipsoids/intersection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "errors/internal_failure.h"
#include "test_support.h"

namespace curvalo::ellipsoids {
namespace {

using test_support::PrintTo;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

EllipsoidIntersectionParameters with_tolerance(double tolerance) {
  EllipsoidIntersectionParameters parameters;
  parameters.tolerance = tolerance;
  return parameters;
}

// --- K(s) ------------------------------------------------------------------

// Circles of radii r1, r2 have Sigma = r^2 I, so
// K(s) = 1 - |d|^2 / (r1^2 / (1 - s) + r2^2 / s), whose minimum over s is
// 1 - |d|^2 / (r1 + r2)^2 at s = r2 / (r1 + r2).
struct CirclePair {
  const char* name;
  double r1, r2, dx, dy;

  double k(double s) const {
    return 1.0 - (dx * dx + dy * dy) / (r1 * r1 / (1.0 - s) + r2 * r2 / s);
  }
  double minimum() const { return 1.0 - (dx * dx + dy * dy) / ((r1 + r2) * (r1 + r2)); }
  Ellipsoid a() const { return {0.0, 0.0, r1, r1, 0.3}; }
  Ellipsoid b() const { return {dx, dy, r2, r2, -1.1}; }
};

class OverlapOfCircles : public ::testing::TestWithParam<CirclePair> {};

TEST_P(OverlapOfCircles, CostMatchesTheClosedForm) {
  const CirclePair& c = GetParam();
  const EllipsoidIntersection model(c.a(), c.b());
  for (double s : {0.05, 0.25, 0.5, 0.6180339887498949, 0.9}) {
    EXPECT_NEAR(model.cost(s), c.k(s), 1e-14 * std::max(1.0, std::abs(c.k(s)))) << "s = " << s;
  }
}

TEST_P(OverlapOfCircles, SearchFindsTheMinimumAndItsSign) {
  const CirclePair& c = GetParam();
  const auto k = check_ellipsoid_intersection(c.a(), c.b(), {});
  ASSERT_TRUE(k.has_value());
  EXPECT_NEAR(k.value(), c.minimum(), 1e-8 * std::max(1.0, std::abs(c.minimum())));
  // The best cost is one the search met, so it can only lie above the minimum.
  EXPECT_GE(k.value(), c.minimum() - 1e-15);
  EXPECT_EQ(k.value() < 0.0, c.minimum() < 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlapOfCircles,
                         ::testing::Values(CirclePair{"separate", 1.0, 2.0, 3.5, 1.0},
                                           CirclePair{"overlapping", 1.0, 2.0, 1.5, -1.0},
                                           CirclePair{"one_inside_the_other", 5.0, 1.0, 0.5, 0.0},
                                           CirclePair{"far_apart", 0.1, 0.3, 100.0, -40.0},
                                           CirclePair{"large_radii", 1e3, 3e3, 2e3, 2e3}),
                         test_support::case_name);

TEST(IntersectionCost, SameShapeFollowsTheClosedForm) {
  // Equal shape matrices Sigma: K(s) = 1 - s (1 - s) d^T Sigma^-1 d, and
  // Sigma^-1 = diag(1/4, 1) here, so d = (4, 0) gives 1 - 4 s (1 - s).
  const EllipsoidIntersection model({0, 0, 2, 1, 0}, {4, 0, 2, 1, 0});
  for (double s : {0.1, 0.3090169943749474, 0.5, 0.75}) {
    EXPECT_NEAR(model.cost(s), 1.0 - 4.0 * s * (1.0 - s), 4e-16) << "s = " << s;
  }
  EXPECT_EQ(model.cost(0.5), 0.0);
}

TEST(IntersectionCost, SingularSumMatrixCountsAsInfinity) {
  // Outside (0, 1) the sum can vanish: Sigma_A = I, Sigma_B = 9 I and
  // s = 9/8 give S = I / (-1/8) + 9 I / (9/8) = 0, exactly in floating point.
  const EllipsoidIntersection model({0, 0, 1, 1, 0}, {1, 0, 3, 3, 0});
  EXPECT_EQ(model.cost(1.125), std::numeric_limits<double>::infinity());
}

TEST(IntersectionSearch, RoundingSingularSumDoesNotEndTheSearch) {
  // A 1e9 semi-axis at angle 1 leaves its matrix invertible only through
  // rounding, and the sum matrix is singular at the search's first point,
  // s = 0.5 - 0.5 (1 - R) for the golden ratio conjugate R. The search goes
  // on to the K of the same ellipse with a 1e5 semi-axis, whose matrices are
  // well conditioned (the two values differ by 9.1e-4): the ellipses overlap.
  const Ellipsoid long_one{0, 0, 2, 1e9, 1.0}, shorter{0, 0, 2, 1e5, 1.0}, other{4, 0, 2, 1, 0};
  // Singular as OpenBLAS's x86-64 kernels round; its aarch64 kernels round
  // otherwise and leave the sum invertible there (K = 0.6896...).
  if (EllipsoidIntersection(long_one, other).cost(0.3090169943749474) != kInf) {
    GTEST_SKIP() << "this LAPACK leaves the sum matrix invertible at the search's first point";
  }
  const auto k = check_ellipsoid_intersection(long_one, other, {});
  const auto well_conditioned = check_ellipsoid_intersection(shorter, other, {});
  ASSERT_TRUE(k.has_value() && well_conditioned.has_value());
  EXPECT_GT(k.value(), 0.0);
  EXPECT_NEAR(k.value(), well_conditioned.value(), 1e-3);
}

// --- check_ellipsoid_intersection: exact values ---------------------------

struct ExactCase {
  const char* name;
  Ellipsoid a, b;
  double expected;
};

class OverlapExactValues : public ::testing::TestWithParam<ExactCase> {};

// Every intermediate value is exactly representable, so the results are
// exact whichever way the arguments and the parameters are given.
TEST_P(OverlapExactValues, ForBothArgumentOrdersAndEveryWayOfGivingParameters) {
  const ExactCase& c = GetParam();
  const EllipsoidIntersectionParameters forms[] = {EllipsoidIntersectionParameters{},
                                                   with_tolerance(0.0001)};
  for (const auto& parameters : forms) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(swapped ? "swapped" : "in order");
      const auto k = swapped ? check_ellipsoid_intersection(c.b, c.a, parameters)
                             : check_ellipsoid_intersection(c.a, c.b, parameters);
      ASSERT_TRUE(k.has_value());
      EXPECT_EQ(k.value(), c.expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlapExactValues,
                         ::testing::Values(
                             // K(s) = 1 - d^2 s (1 - s) / 4 for these pairs, smallest at s = 0.5,
                             // which the search evaluates at the start.
                             ExactCase{"touching", {0, 0, 2, 1, 0}, {4, 0, 2, 1, 0}, 0.0},
                             ExactCase{"overlapping", {0, 0, 2, 1, 0}, {3, 0, 2, 1, 0}, 7.0 / 16.0},
                             ExactCase{"separate", {0, 0, 2, 1, 0}, {5, 0, 2, 1, 0}, -9.0 / 16.0},
                             // d = 0: K = 1 everywhere.
                             ExactCase{
                                 "equal_concentric", {1, -2, 2, 1, 0.4}, {1, -2, 2, 1, 0.4}, 1.0}),
                         test_support::case_name);

TEST(CheckEllipsoidIntersection, RotatedTouchingPairIsNearZero) {
  // Touching at (0, 1); the minimiser s = 2/3 is never evaluated exactly.
  const Ellipsoid a{0, 0, 2, 1, 0}, b{0, 3, 2, 1, kPi / 2};
  for (const auto& [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
    const auto k = check_ellipsoid_intersection(first, second, {});
    ASSERT_TRUE(k.has_value());
    EXPECT_NEAR(k.value(), 0.0, 1e-8);
  }
}

TEST(CheckEllipsoidIntersection, SmallCircleInsideALargeOne) {
  const auto k = check_ellipsoid_intersection({0, 0, 1, 1, 0}, {0.5, 0, 5, 5, 0}, {});
  ASSERT_TRUE(k.has_value());
  EXPECT_NEAR(k.value(), 1.0 - 1.0 / 144.0, 1e-9);
}

TEST(CheckEllipsoidIntersection, WideToleranceStopsAfterTheStart) {
  // With tau >= sqrt(5) - 1 only K(0.5 - g2/2) and K(0.5) are evaluated; for
  // the touching pair the lower of the two is still K(0.5) = 0.
  const auto k =
      check_ellipsoid_intersection({0, 0, 2, 1, 0}, {4, 0, 2, 1, 0}, with_tolerance(2.0));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k.value(), 0.0);
}

TEST(CheckEllipsoidIntersection, TinyAndNanTolerancesAreAccepted) {
  // Any tolerance above 0 is taken, and NaN too (no comparison with it holds,
  // so the search runs its full count); K(0.5) = 0 stays the lowest value.
  for (double tolerance : {1e-12, kNaN}) {
    const auto k =
        check_ellipsoid_intersection({0, 0, 2, 1, 0}, {4, 0, 2, 1, 0}, with_tolerance(tolerance));
    ASSERT_TRUE(k.has_value()) << tolerance;
    EXPECT_EQ(k.value(), 0.0) << tolerance;
  }
}

TEST(CheckEllipsoidIntersection, NanCentreGivesInfinity) {
  const auto k = check_ellipsoid_intersection({kNaN, 0, 2, 1, 0}, {4, 0, 2, 1, 0}, {});
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k.value(), kInf);
}

// --- evaluations, refusals and messages, seen on fd 2 of a child ----------

// The child exits 0 when the call's outcome is the expected one; fd 2 is
// compared exactly. The alarm turns a hang into a failure.
struct ChildCase {
  const char* name;
  Ellipsoid a, b;
  EllipsoidIntersectionParameters parameters;
  std::optional<double> expected;  // nullopt: the call must give LSQError
  std::string stderr_text;
};

[[noreturn]] void run_in_child(const ChildCase& c) {
  ::alarm(60);
  const auto k = check_ellipsoid_intersection(c.a, c.b, c.parameters);
  bool as_expected;
  if (!c.expected) {
    as_expected =
        !k.has_value() && k.error().inner.kind == errors::OptimError::Kind::kInvalidParameter;
  } else {
    as_expected = k.has_value() && k.value() == *c.expected;
  }
  std::_Exit(as_expected ? 0 : 1);
}

class OverlapStandardError : public ::testing::TestWithParam<ChildCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(OverlapStandardError, WritesExactlyTheExpectedText) {
  EXPECT_EXIT(run_in_child(GetParam()), ::testing::ExitedWithCode(0),
              ::testing::Eq(GetParam().stderr_text));
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

const std::string kMessageA =
    "Error inverting matrix A: LAPACK error: computational failure (INFO = 1)\n";
// No line feed: the messages of consecutive evaluations run together.
const std::string kMessageB =
    "Error inverting matrix B: LAPACK error: computational failure (INFO = 1)";

// Its matrix is diag(0, 1): singular, so each evaluation reports it.
const Ellipsoid kInfiniteAxis{0, 0, kInf, 1, 0};
const Ellipsoid kPlain{4, 0, 2, 1, 0};

EllipsoidIntersectionParameters with_max_iters(std::uint64_t max_iters) {
  EllipsoidIntersectionParameters parameters;
  parameters.max_iters = max_iters;
  return parameters;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapStandardError,
    ::testing::Values(
        // Constant costs never converge: 2 + 100 evaluations, one message each.
        ChildCase{"infinite_axis_in_a", kInfiniteAxis, kPlain, {}, kInf, repeated(kMessageA, 102)},
        ChildCase{"infinite_axis_in_b", kPlain, kInfiniteAxis, {}, kInf, repeated(kMessageB, 102)},
        // A's failure ends the evaluation before B is inverted.
        ChildCase{
            "both_infinite", kInfiniteAxis, kInfiniteAxis, {}, kInf, repeated(kMessageA, 102)},
        ChildCase{"nan_tolerance", kInfiniteAxis, kPlain, with_tolerance(kNaN), kInf,
                  repeated(kMessageA, 102)},
        ChildCase{"wide_tolerance", kInfiniteAxis, kPlain, with_tolerance(2.0), kInf,
                  repeated(kMessageA, 2)},
        // max_iters is carried but the cap stays at 100 iterations.
        ChildCase{"max_iters_not_read", kInfiniteAxis, kPlain, with_max_iters(1), kInf,
                  repeated(kMessageA, 102)},
        // Refused before any evaluation, so nothing is written.
        ChildCase{"zero_tolerance", kInfiniteAxis, kPlain, with_tolerance(0.0), std::nullopt, ""},
        ChildCase{"negative_tolerance", kInfiniteAxis, kPlain, with_tolerance(-1.0), std::nullopt,
                  ""},
        ChildCase{"minus_infinity_tolerance", kInfiniteAxis, kPlain, with_tolerance(-kInf),
                  std::nullopt, ""},
        ChildCase{"nan_centre", {kNaN, 0, 2, 1, 0}, kPlain, {}, kInf, ""},
        ChildCase{"touching", {0, 0, 2, 1, 0}, kPlain, {}, 0.0, ""}),
    test_support::case_name);

// An infinite semi-axis makes the ellipse matrix singular at every angle, not
// only at 0 where rounding leaves it exactly so: each evaluation reports the
// zero pivot of the exact factorisation (the second one unless the long axis
// lies along x) and costs +inf.
struct InfiniteAxisCase {
  const char* name;
  double angle;
  bool in_a;
};

class OverlapWithAnInfiniteAxis : public ::testing::TestWithParam<InfiniteAxisCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(OverlapWithAnInfiniteAxis, ReportsTheSingularMatrixAtEveryEvaluation) {
  const auto& [name, angle, in_a] = GetParam();
  const Ellipsoid infinite{4, 0, 2, kInf, angle};
  const Ellipsoid plain{0, 0, 2, 1, 0};
  const std::string info = "LAPACK error: computational failure (INFO = 2)";
  const std::string message =
      in_a ? "Error inverting matrix A: " + info + "\n" : "Error inverting matrix B: " + info;
  const ChildCase c{"", in_a ? infinite : plain, in_a ? plain : infinite, {}, kInf, ""};
  EXPECT_EXIT(run_in_child(c), ::testing::ExitedWithCode(0), ::testing::Eq(repeated(message, 102)));
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlapWithAnInfiniteAxis,
                         ::testing::Values(InfiniteAxisCase{"angle_0_in_a", 0.0, true},
                                           InfiniteAxisCase{"angle_0_in_b", 0.0, false},
                                           InfiniteAxisCase{"angle_0_3_in_a", 0.3, true},
                                           InfiniteAxisCase{"angle_0_3_in_b", 0.3, false},
                                           InfiniteAxisCase{"angle_0_7_in_a", 0.7, true},
                                           InfiniteAxisCase{"angle_0_7_in_b", 0.7, false},
                                           InfiniteAxisCase{"angle_1_5_in_a", 1.5, true},
                                           InfiniteAxisCase{"angle_1_5_in_b", 1.5, false},
                                           InfiniteAxisCase{"angle_3_in_a", 3.0, true},
                                           InfiniteAxisCase{"angle_3_in_b", 3.0, false}),
                         test_support::case_name);

}  // namespace
}  // namespace curvalo::ellipsoids
