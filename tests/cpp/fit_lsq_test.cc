// fit_lsq: recovery of known centres by both methods, the documented edge
// values, every failure text, the warnings on file descriptor 2, and
// termination on non-finite or extreme input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "circle_fit/circle.h"
#include "circle_fit/fits.h"
#include "errors/internal_failure.h"
#include "test_support.h"

// Counts heap allocations while `counting` is set, to show that the work
// of a fit does not grow its allocations with the number of iterations.
namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

// GCC inlines these replacements into callers and then sees a `new`
// paired with free(); the pairing is this file's own and consistent.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The nothrow form too (std::stable_sort's temporary buffer takes it), so
// that every pointer these deletes free came from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace curvalo::circle_fit {
namespace {

using test_support::PrintTo;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using test_support::Cloud;

// n points at equal steps over `arc` radians of the circle from angle 0.2,
// optionally with Gaussian noise of deviation `sigma` on each coordinate.
Cloud on_circle(Point centre, double radius, int n, double arc, double sigma = 0.0,
                unsigned seed = 1) {
  return test_support::on_circle(centre[0], centre[1], radius, 0.2, arc, n, n, sigma, seed);
}

FitCircleParams with_method(const char* method) {
  FitCircleParams params;
  params.method = method;
  return params;
}

FitCircleParams nelder_mead() { return with_method("nelder_mead"); }

FitCircleParams params(const char* method, std::int8_t n_vertices, std::uint64_t max_iters) {
  FitCircleParams p = with_method(method);
  p.n_vertices = n_vertices;
  p.max_iters = max_iters;
  return p;
}

// ---------------------------------------------------------------------------
// Recovery of known centres.

struct RecoveryCase {
  const char* name;
  Cloud cloud;
  FitCircleParams params;
  Point centre;
  double tolerance;
};

class FitLsqRecovers : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(FitLsqRecovers, TheCentreAndNeverCostsMoreThanTheCentroid) {
  const RecoveryCase& c = GetParam();
  const Point fitted = fit_lsq(c.cloud.xs, c.cloud.ys, c.params);
  EXPECT_NEAR(fitted[0], c.centre[0], c.tolerance);
  EXPECT_NEAR(fitted[1], c.centre[1], c.tolerance);
  const Circle model(c.cloud.xs, c.cloud.ys);
  EXPECT_LE(model.cost(fitted), model.cost(centroid(c.cloud.xs, c.cloud.ys)));
}

// An arc keeps the centroid well away from the centre, so the optimiser has
// to do the work. The statistic grows like the fourth power of the offset
// from the centre, its gradient like the third: the gradient bound 2^-26
// leaves the L-BFGS centre some 1e-3 of the radius out, the cost bound
// 1e-15 of Nelder-Mead some 1e-4.
//
// Noisy arcs are left out on purpose: the statistic levels off towards a
// plateau as the centre goes to infinity, and from the centroid of a noisy
// arc the descent can lead out there rather than into the basin at the
// centre. That is the objective, not the optimiser. For the same reason
// Nelder-Mead is recovered on small circles only: its simplex radius is 5
// times the statistic, a fourth power of lengths, so for a radius-20 arc
// it is about 1.5e5 and every vertex starts out on the plateau.
INSTANTIATE_TEST_SUITE_P(
    Clouds, FitLsqRecovers,
    ::testing::Values(
        RecoveryCase{"arc_lbfgs", on_circle({3, -2}, 5, 40, 2.0), FitCircleParams{}, {3, -2}, 2e-2},
        RecoveryCase{
            "arc_nelder_mead", on_circle({3, -2}, 5, 40, 2.0), nelder_mead(), {3, -2}, 1e-3},
        RecoveryCase{"arc_lbfgs_c1_half",
                     on_circle({3, -2}, 5, 40, 2.0),
                     [] {
                       FitCircleParams p;
                       p.precision = 0.5;
                       return p;
                     }(),
                     {3, -2},
                     2e-2},
        RecoveryCase{"far_from_origin_lbfgs",
                     on_circle({1e4, -3e4}, 20, 60, 3.0),
                     FitCircleParams{},
                     {1e4, -3e4},
                     1e-1},
        RecoveryCase{"noisy_lbfgs",
                     on_circle({-7, 4}, 3, 300, 6.283, 0.05),
                     FitCircleParams{},
                     {-7, 4},
                     0.05},
        RecoveryCase{"arc_three_vertices",
                     on_circle({3, -2}, 5, 40, 2.0),
                     params("nelder_mead", 3, 5000),
                     {3, -2},
                     2e-2},
        RecoveryCase{"noisy_nelder_mead",
                     on_circle({-7, 4}, 3, 300, 6.283, 0.05),
                     nelder_mead(),
                     {-7, 4},
                     0.05}),
    test_support::case_name);

// On arbitrary clouds the result is the best point met: never above the
// cost of the L-BFGS start (the centroid), never above the best initial
// vertex of Nelder-Mead, whatever the vertex count.
class FitLsqNeverWorse : public ::testing::TestWithParam<std::int8_t> {};

TEST_P(FitLsqNeverWorse, ThanItsStart) {
  const std::int8_t n_vertices = GetParam();
  std::mt19937 rng(static_cast<unsigned>(n_vertices));
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 30; ++trial) {
    Cloud cloud;
    const int n = 3 + trial % 20;
    for (int i = 0; i < n; ++i) {
      cloud.xs.push_back(unit(rng) * 10);
      cloud.ys.push_back(unit(rng) * 10);
    }
    const Circle model(cloud.xs, cloud.ys);
    const Point centre = centroid(cloud.xs, cloud.ys);
    EXPECT_LE(model.cost(fit_lsq(cloud.xs, cloud.ys, FitCircleParams{})), model.cost(centre));

    double best_vertex = std::numeric_limits<double>::infinity();
    for (const Point& vertex : initial_simplex(model, n_vertices)) {
      best_vertex = std::min(best_vertex, model.cost(vertex));
    }
    const Point fitted = fit_lsq(cloud.xs, cloud.ys, params("nelder_mead", n_vertices, 1000));
    EXPECT_LE(model.cost(fitted), best_vertex);
  }
}

INSTANTIATE_TEST_SUITE_P(VertexCounts, FitLsqNeverWorse, ::testing::Values(2, 3, 10, 127));

// ---------------------------------------------------------------------------
// Exact results at the edges.

const Cloud kDiamond{{1.0, 0.0, -1.0, 0.0}, {0.0, 1.0, 0.0, -1.0}};
const Cloud kArc = on_circle({3, -2}, 5, 40, 2.0);

Point centroid_of(const Cloud& c) { return centroid(c.xs, c.ys); }

FitCircleParams with_precision(double c1, std::uint64_t max_iters = 1000) {
  FitCircleParams p;
  p.precision = c1;
  p.max_iters = max_iters;
  return p;
}

struct ExactCase {
  const char* name;
  Cloud cloud;
  FitCircleParams params;
  Point expected;
};

class FitLsqExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(FitLsqExact, Results) {
  const ExactCase& c = GetParam();
  const Point fitted = fit_lsq(c.cloud.xs, c.cloud.ys, c.params);
  EXPECT_EQ(fitted, c.expected);
}

// The first vertex of the arc's initial simplex, of `count` vertices.
Point first_vertex(int count) {
  const Circle model(kArc.xs, kArc.ys);
  return initial_simplex(model, static_cast<std::int8_t>(count)).front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitLsqExact,
    ::testing::Values(
        // The gradient at the centroid is far below 2^-26.
        ExactCase{"diamond_lbfgs", kDiamond, FitCircleParams{}, {0.0, 0.0}},
        // q = 0: every vertex is the centroid, sd = 0, no iteration.
        ExactCase{"diamond_nelder_mead", kDiamond, nelder_mead(), {0.0, 0.0}},
        // Two points: the statistic is 0 everywhere.
        ExactCase{"two_points_lbfgs", {{1, 5}, {2, -2}}, FitCircleParams{}, {3.0, 0.0}},
        ExactCase{"two_points_nelder_mead", {{1, 5}, {2, -2}}, nelder_mead(), {3.0, 0.0}},
        ExactCase{"no_iteration_lbfgs", kArc, params("lbfgs", 10, 0), centroid_of(kArc)},
        // In the 241st line search the cubic through the last trial and the
        // other end has no real minimiser (the square root of a negative
        // number): the NaN step ends the run at the best point so far, as
        // any error of the line search does, rather than being clamped to
        // an end of the interval and tried.
        ExactCase{"nan_trial_step_ends_the_run",
                  {{-2.0, 20.0, 19.0, 4.0}, {-16.0, 28.0, 24.0, 47.0}},
                  with_precision(0.8999999999999999),
                  {-13.848411883822296, 15.73291623852326}},
        // The cubic steps of the second and fourth cases of the step
        // selection add the interval end's slope to theta before the
        // trial's: the other order moves the first line search of this run
        // by 2e-5, and its end.
        ExactCase{"theta_adds_the_end_slope_first",
                  {{-13.0, -24.0, 28.0, 3.0}, {43.0, 36.0, -35.0, -15.0}},
                  with_precision(0.8999999999999999, 1),
                  {10.050454577837998, 11.386308020417363}},
        ExactCase{"theta_adds_the_end_slope_first_to_the_end",
                  {{-13.0, -24.0, 28.0, 3.0}, {43.0, 36.0, -35.0, -15.0}},
                  with_precision(0.8999999999999999, 250),
                  {35.800531811818516, 25.255319099933324}},
        // The same order: the two readings part in the last bit at
        // iteration 77; this one then ends, after 188 iterations, on a NaN
        // step of the next line search.
        ExactCase{"theta_order_then_a_nan_step",
                  {{-12.0, -25.0, 30.0}, {29.0, 50.0, -39.0}},
                  with_precision(0.8999999999999999),
                  {-597.5279226836885, -368.7647548156989}},
        // A single vertex at angle 0 is returned when nothing iterates.
        ExactCase{"single_vertex_no_iteration", kArc, params("nelder_mead", 1, 0),
                  first_vertex(1)}),
    test_support::case_name);

// Empty lists: the centroid is NaN, the statistic 0 everywhere, and the
// NaN centre is returned as it is.
TEST(FitLsq, EmptyListsGiveTheNaNCentroidByBothMethods) {
  for (const FitCircleParams& p : {FitCircleParams{}, nelder_mead()}) {
    const Point fitted = fit_lsq({}, {}, p);
    EXPECT_TRUE(std::isnan(fitted[0]) && std::isnan(fitted[1])) << p.method;
  }
}

TEST(FitLsq, NelderMeadWithoutIterationReturnsTheBestInitialVertex) {
  const Point fitted = fit_lsq(kArc.xs, kArc.ys, params("nelder_mead", 10, 0));
  const Circle model(kArc.xs, kArc.ys);
  const std::vector<Point> simplex = initial_simplex(model, 10);
  EXPECT_NE(std::find(simplex.begin(), simplex.end(), fitted), simplex.end());
  for (const Point& vertex : simplex) EXPECT_LE(model.cost(fitted), model.cost(vertex));
}

// The documented start of Nelder-Mead: equal angles from angle 0 on the
// circle about the centroid of five times the spread statistic there.
TEST(InitialSimplex, IsARegularPolygonAboutTheCentroid) {
  const Circle model(kArc.xs, kArc.ys);
  const Point centre = centroid_of(kArc);
  const double r = 5.0 * model.mean_distance_to_center(centre);
  for (int count : {1, 2, 3, 10, 127}) {
    const std::vector<Point> simplex = initial_simplex(model, static_cast<std::int8_t>(count));
    ASSERT_EQ(simplex.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(simplex[0][1], centre[1]);
    for (int k = 0; k < count; ++k) {
      const Point& vertex = simplex[static_cast<std::size_t>(k)];
      const double dx = vertex[0] - centre[0], dy = vertex[1] - centre[1];
      EXPECT_NEAR(std::hypot(dx, dy), r, 1e-12 * r) << count << ": " << k;
      const double angle = std::remainder(std::atan2(dy, dx) - 2 * std::numbers::pi * k / count,
                                          2 * std::numbers::pi);
      EXPECT_NEAR(angle, 0.0, 1e-12) << count << ": " << k;
    }
  }
  EXPECT_TRUE(initial_simplex(model, 0).empty());
  EXPECT_TRUE(initial_simplex(model, -3).empty());
}

// `precision` is c1 of L-BFGS only: Nelder-Mead accepts any value.
class FitLsqNelderMeadIgnoresPrecision : public ::testing::TestWithParam<double> {};

TEST_P(FitLsqNelderMeadIgnoresPrecision, AndFitsAsUsual) {
  FitCircleParams p = nelder_mead();
  p.precision = GetParam();
  EXPECT_EQ(fit_lsq(kArc.xs, kArc.ys, p), fit_lsq(kArc.xs, kArc.ys, nelder_mead()));
}

INSTANTIATE_TEST_SUITE_P(Values, FitLsqNelderMeadIgnoresPrecision,
                         ::testing::Values(0.0, -1.0, 0.9, 1.0, kNaN));

// ---------------------------------------------------------------------------
// Failures and their texts.

struct FailureCase {
  const char* name;
  Cloud cloud;
  FitCircleParams params;
  std::string text;
};

class FitLsqFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FitLsqFails, WithTheFailureText) {
  const FailureCase& c = GetParam();
  try {
    (void)fit_lsq(c.cloud.xs, c.cloud.ys, c.params);
    FAIL() << "no failure";
  } catch (const errors::InternalFailure& failure) {
    EXPECT_EQ(failure.text(), c.text);
  }
}

const std::string kC1Failure =
    "an operation that was expected to succeed returned an error: LSQError(invalid parameter: "
    "line search parameter c1 must lie in (0, c2))";
const std::string kEmptySimplex = "index out of range: the length is 0 but the index is 0";

FitCircleParams lbfgs_c1(double c1) {
  FitCircleParams p;
  p.precision = c1;
  return p;
}

const Cloud kNaNCloud{{1.0, kNaN, 3.0}, {0.0, 1.0, 2.0}};
const Cloud kInfCloud{{1.0, kInf, 3.0}, {0.0, 1.0, 2.0}};

INSTANTIATE_TEST_SUITE_P(
    Methods, FitLsqFails,
    ::testing::Values(
        FailureCase{"upper_case", kArc, with_method("LBFGS"), "not yet implemented"},
        FailureCase{"empty", kArc, with_method(""), "not yet implemented"},
        FailureCase{"hyphen", kArc, with_method("nelder-mead"), "not yet implemented"},
        FailureCase{"trailing_space", kArc, with_method("lbfgs "), "not yet implemented"},
        // Compared byte for byte, embedded NUL included.
        FailureCase{"embedded_nul", kArc,
                    [] {
                      FitCircleParams p;
                      p.method = std::string("lbfgs\0", 6);
                      return p;
                    }(),
                    "not yet implemented"}),
    test_support::case_name);

INSTANTIATE_TEST_SUITE_P(
    Precision, FitLsqFails,
    ::testing::Values(FailureCase{"zero", kArc, lbfgs_c1(0.0), kC1Failure},
                      FailureCase{"negative", kArc, lbfgs_c1(-1.0), kC1Failure},
                      FailureCase{"equal_to_c2", kArc, lbfgs_c1(0.9), kC1Failure},
                      FailureCase{"one", kArc, lbfgs_c1(1.0), kC1Failure},
                      FailureCase{"nan", kArc, lbfgs_c1(kNaN), kC1Failure},
                      // Refused before the coordinates matter.
                      FailureCase{"zero_with_nan_points", kNaNCloud, lbfgs_c1(0.0), kC1Failure}),
    test_support::case_name);

INSTANTIATE_TEST_SUITE_P(
    Vertices, FitLsqFails,
    ::testing::Values(
        FailureCase{"zero", kArc, params("nelder_mead", 0, 1000), kEmptySimplex},
        FailureCase{"zero_no_iteration", kArc, params("nelder_mead", 0, 0), kEmptySimplex},
        FailureCase{"minus_one", kArc, params("nelder_mead", -1, 1000), kEmptySimplex},
        FailureCase{"minus_128_no_iteration", kArc, params("nelder_mead", -128, 0), kEmptySimplex},
        FailureCase{"one", kArc, params("nelder_mead", 1, 1000),
                    "index out of range: the length is 1 but the index is 1"}),
    test_support::case_name);

INSTANTIATE_TEST_SUITE_P(
    NonFinite, FitLsqFails,
    ::testing::Values(
        // Every cost is NaN: nothing ever becomes the best point.
        FailureCase{"nan_no_iteration_lbfgs", kNaNCloud, params("lbfgs", 10, 0), "Found params"},
        FailureCase{"nan_no_iteration_nelder_mead", kNaNCloud, params("nelder_mead", 10, 0),
                    "Found params"},
        FailureCase{"inf_no_iteration_lbfgs", kInfCloud, params("lbfgs", 10, 0), "Found params"},
        // L-BFGS: the NaN direction ends the run normally, still without a
        // best point.
        FailureCase{"nan_lbfgs", kNaNCloud, FitCircleParams{}, "Found params"},
        // Nelder-Mead compares NaN costs at its first iteration.
        FailureCase{"nan_nelder_mead", kNaNCloud, nelder_mead(),
                    "an operation that was expected to succeed returned an error: "
                    "LSQError(unreachable state: Nelder-Mead reached the branch no ordered costs "
                    "can reach (a cost compared is NaN))"}),
    test_support::case_name);

// ---------------------------------------------------------------------------
// Work per iteration allocates nothing: a long run allocates as often as a
// short one.

long allocations_of_fit(const FitCircleParams& p) {
  std::vector<double> xs = kArc.xs, ys = kArc.ys;
  allocations = 0;
  counting = true;
  (void)fit_lsq(std::move(xs), std::move(ys), p);
  counting = false;
  return allocations;
}

TEST(FitLsq, AllocationsDoNotGrowWithIterations) {
  for (const char* method : {"lbfgs", "nelder_mead"}) {
    const long few = allocations_of_fit(params(method, 10, 2));
    const long many = allocations_of_fit(params(method, 10, 200));
    EXPECT_EQ(few, many) << method;
  }
}

// ---------------------------------------------------------------------------
// Standard error and termination, watched from a death-test child.

// Runs `body` in the child: exits 0 after a result, 3 after an internal
// failure. The alarm turns a call that never ends into a failure.
[[noreturn]] void exit_with_outcome(const std::function<void()>& body) {
  ::alarm(60);
  int code = 0;
  try {
    body();
  } catch (const errors::InternalFailure&) {
    code = 3;
  } catch (...) {
    code = 4;
  }
  std::_Exit(code);
}

bool result_or_internal_failure(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

class FitLsqInChild : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

template <class Case>
class InChildWithParam : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

const std::string kLengthWarning = "The number of x and y points must be the same.";
const std::string kManyPoints =
    "The number of points is too high. Might lead to performance issues";

struct WarningCase {
  const char* name;
  std::size_t n_xs, n_ys;
  FitCircleParams params;
  std::string stderr_text;  // exactly, with no line break
};

using FitLsqWarnings = InChildWithParam<WarningCase>;

TEST_P(FitLsqWarnings, AreWrittenToFd2Exactly) {
  const WarningCase& c = GetParam();
  const Cloud cloud = on_circle({1, 2}, 3, static_cast<int>(std::max(c.n_xs, c.n_ys)), 6.0);
  const std::vector<double> xs(cloud.xs.begin(), cloud.xs.begin() + static_cast<long>(c.n_xs));
  const std::vector<double> ys(cloud.ys.begin(), cloud.ys.begin() + static_cast<long>(c.n_ys));
  EXPECT_EXIT(exit_with_outcome([&] { (void)fit_lsq(xs, ys, c.params); }),
              ::testing::ExitedWithCode(0), ::testing::Eq(c.stderr_text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitLsqWarnings,
    ::testing::Values(
        WarningCase{"lengths_3_and_2", 3, 2, FitCircleParams{}, kLengthWarning},
        WarningCase{"lengths_2_and_3_nelder_mead", 2, 3, nelder_mead(), kLengthWarning},
        WarningCase{"equal_lengths", 50, 50, FitCircleParams{}, ""},
        WarningCase{"nelder_mead_10001", 10001, 10001, params("nelder_mead", 10, 3), kManyPoints},
        WarningCase{"nelder_mead_10000", 10000, 10000, params("nelder_mead", 10, 3), ""},
        WarningCase{"lbfgs_10001", 10001, 10001, params("lbfgs", 10, 3), ""},
        // Both warnings run together on one line; only xs is counted.
        WarningCase{"both_warnings", 10001, 10000, params("nelder_mead", 10, 3),
                    kLengthWarning + kManyPoints},
        WarningCase{"long_ys_not_counted", 10000, 10001, params("nelder_mead", 10, 3),
                    kLengthWarning}),
    test_support::case_name);

TEST_F(FitLsqInChild, LengthWarningComesBeforeTheMethodFailure) {
  EXPECT_EXIT(exit_with_outcome([] {
                (void)fit_lsq(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2},
                              with_method("newton"));
              }),
              ::testing::ExitedWithCode(3),
              // a regular expression: the warning's "." escaped
              "^The number of x and y points must be the same\\.curvalo: internal failure");
}

// Every call ends, with a result or an internal failure, on input that
// defeats the arithmetic: non-finite coordinates, coordinates whose
// squares overflow, and centres so far out that x + 2^-26 == x.
struct EndingCase {
  const char* name;
  Cloud cloud;
  FitCircleParams params;
};

using FitLsqEnds = InChildWithParam<EndingCase>;

TEST_P(FitLsqEnds, WithinTheDeadline) {
  const EndingCase& c = GetParam();
  EXPECT_EXIT(exit_with_outcome([&] { (void)fit_lsq(c.cloud.xs, c.cloud.ys, c.params); }),
              result_or_internal_failure, "");
}

Cloud shifted(Cloud c, double dx, double dy) {
  for (double& x : c.xs) x += dx;
  for (double& y : c.ys) y += dy;
  return c;
}

FitCircleParams no_cap(const char* method) {
  FitCircleParams p = with_method(method);
  p.max_iters = std::numeric_limits<std::uint64_t>::max();
  return p;
}

FitCircleParams lbfgs_no_cap_c1(double c1) {
  FitCircleParams p = no_cap("lbfgs");
  p.precision = c1;
  return p;
}

const Cloud kFar =
    shifted(on_circle({0, 0}, 1, 30, 2.0), std::ldexp(1.0, 60), -std::ldexp(1.0, 60));
const Cloud kHuge = shifted(on_circle({0, 0}, 1e300, 30, 2.0), 1e300, 0);
const Cloud kMixedInf{{1.0, kInf, -kInf, 2.0}, {0.0, 1.0, 2.0, kInf}};
const Cloud kAllNaN{std::vector<double>(5, kNaN), std::vector<double>(5, kNaN)};

INSTANTIATE_TEST_SUITE_P(
    Cases, FitLsqEnds,
    ::testing::Values(EndingCase{"nan_lbfgs", kNaNCloud, no_cap("lbfgs")},
                      EndingCase{"nan_nelder_mead", kNaNCloud, no_cap("nelder_mead")},
                      EndingCase{"inf_lbfgs", kInfCloud, no_cap("lbfgs")},
                      EndingCase{"inf_nelder_mead", kInfCloud, no_cap("nelder_mead")},
                      EndingCase{"mixed_inf_lbfgs", kMixedInf, no_cap("lbfgs")},
                      EndingCase{"mixed_inf_nelder_mead", kMixedInf, no_cap("nelder_mead")},
                      EndingCase{"all_nan_lbfgs", kAllNaN, no_cap("lbfgs")},
                      EndingCase{"all_nan_nelder_mead", kAllNaN, no_cap("nelder_mead")},
                      EndingCase{"far_lbfgs", kFar, no_cap("lbfgs")},
                      EndingCase{"far_nelder_mead", kFar, nelder_mead()},
                      EndingCase{"huge_lbfgs", kHuge, no_cap("lbfgs")},
                      EndingCase{"huge_nelder_mead", kHuge, nelder_mead()},
                      EndingCase{"arc_nan_precision_lbfgs", kArc, lbfgs_no_cap_c1(kNaN)},
                      EndingCase{"arc_lbfgs", kArc, no_cap("lbfgs")},
                      EndingCase{"tiny_c1_far_lbfgs", kFar, lbfgs_no_cap_c1(1e-300)},
                      EndingCase{"tiny_c1_nan_lbfgs", kNaNCloud, lbfgs_no_cap_c1(1e-300)},
                      EndingCase{"tiny_c1_mixed_inf_lbfgs", kMixedInf, lbfgs_no_cap_c1(1e-300)},
                      EndingCase{"tiny_c1_huge_lbfgs", kHuge, lbfgs_no_cap_c1(1e-300)}),
    test_support::case_name);

}  // namespace
}  // namespace curvalo::circle_fit
