// Taubin's SVD circle fit: centres of points on known circles, invariance
// under shifts and reordering, and the refusals and degenerate inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "circle_fit/fits.h"
#include "errors/internal_failure.h"
#include "test_support.h"

namespace curvalo::circle_fit {
namespace {

using test_support::PrintTo;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

Point fit(const std::vector<double>& xs, const std::vector<double>& ys) {
  auto centre = taubin_svd(xs, ys);
  if (!centre) ADD_FAILURE() << centre.error().describe();
  return centre ? centre.value() : Point{kNaN, kNaN};
}

TEST(TaubinSvd, DocumentedExampleIsExact) {
  EXPECT_EQ(fit({0.0, 4.0, 2.0, 2.0}, {0.0, 0.0, 2.0, -2.0}), (Point{2.0, 0.0}));
}

TEST(TaubinSvd, FivePointsOnACircle) {
  // Centre (1, -2), radius 5.
  const Point c = fit({6, 1, -4, 4, -2}, {-2, 3, -2, 2, -6});
  EXPECT_NEAR(c[0], 1.0, 1e-9);
  EXPECT_NEAR(c[1], -2.0, 1e-9);
}

struct Arc {
  const char* name;
  double cx, cy, r;
  double from, to;  // angles of the first and last sample
  int count;

  test_support::Cloud points() const {
    return test_support::on_circle(cx, cy, r, from, to - from, count, count - 1);
  }
  double scale() const { return std::max({1.0, std::abs(cx), std::abs(cy), r}); }
};

class TaubinPointsOnACircle : public ::testing::TestWithParam<Arc> {};

TEST_P(TaubinPointsOnACircle, GiveItsCentre) {
  const Arc& arc = GetParam();
  const test_support::Cloud points = arc.points();
  const Point c = fit(points.xs, points.ys);
  EXPECT_NEAR(c[0], arc.cx, 1e-9 * arc.scale());
  EXPECT_NEAR(c[1], arc.cy, 1e-9 * arc.scale());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaubinPointsOnACircle,
    ::testing::Values(Arc{"three_points", 0.0, 0.0, 1.0, 0.1, 2.0, 3},
                      Arc{"full_turn", -3.0, 7.5, 2.0, 0.0, 2 * kPi * 0.95, 40},
                      Arc{"quarter_arc", 10.0, -4.0, 0.5, 0.3, 0.3 + kPi / 2, 12},
                      Arc{"far_from_origin", 1e4, -2e4, 3.0, 1.0, 4.0, 25},
                      Arc{"large_radius", 0.0, 0.0, 1e5, -1.0, 2.0, 30},
                      Arc{"small_radius", 0.25, 0.5, 1e-4, 0.0, 5.0, 16}),
    test_support::case_name);

// A cloud near a circle but on none, so the fit is a compromise and any
// invariance failure shows.
const std::vector<double> kCloudX = {3.1, 0.2, -2.9, -0.1, 2.2, -2.0, 1.4};
const std::vector<double> kCloudY = {0.3, 2.8, -0.2, -3.2, 2.1, -2.3, -2.6};

TEST(TaubinSvd, ShiftingThePointsShiftsTheCentre) {
  const Point base = fit(kCloudX, kCloudY);
  for (const auto& [dx, dy] : {std::pair{5.0, -3.0}, std::pair{-1e3, 2e3}, std::pair{0.125, 0.0}}) {
    std::vector<double> xs = kCloudX, ys = kCloudY;
    for (double& x : xs) x += dx;
    for (double& y : ys) y += dy;
    const Point shifted = fit(xs, ys);
    const double tolerance = 1e-12 * std::max({1.0, std::abs(dx), std::abs(dy)});
    EXPECT_NEAR(shifted[0], base[0] + dx, tolerance) << dx << "," << dy;
    EXPECT_NEAR(shifted[1], base[1] + dy, tolerance) << dx << "," << dy;
  }
}

TEST(TaubinSvd, ReorderingThePointsKeepsTheCentre) {
  const Point base = fit(kCloudX, kCloudY);
  const std::vector<std::vector<std::size_t>> orders = {
      {6, 5, 4, 3, 2, 1, 0}, {3, 0, 6, 1, 5, 2, 4}, {1, 2, 3, 4, 5, 6, 0}};
  for (const auto& order : orders) {
    std::vector<double> xs, ys;
    for (std::size_t i : order) {
      xs.push_back(kCloudX[i]);
      ys.push_back(kCloudY[i]);
    }
    const Point c = fit(xs, ys);
    EXPECT_NEAR(c[0], base[0], 1e-13);
    EXPECT_NEAR(c[1], base[1], 1e-13);
  }
}

TEST(TaubinSvd, CollinearPointsGiveNoFiniteNearbyCentre) {
  const Point c = fit({0.0, 1.0, 2.0}, {0.0, 1.0, 2.0});
  for (double v : c) EXPECT_TRUE(!std::isfinite(v) || std::abs(v) > 1e6) << v;
}

TEST(TaubinSvd, TwoPointsGiveAPointOfTheirBisector) {
  // Bisector of (0, 0) and (2, 2): x + y = 2. Any null vector of the design
  // matrix gives such a point, possibly a very distant one (g0 ~ 1e-16).
  const Point c = fit({0.0, 2.0}, {0.0, 2.0});
  if (std::isfinite(c[0]) && std::isfinite(c[1])) {
    EXPECT_NEAR(c[0] + c[1], 2.0, 1e-12 * std::max({1.0, std::abs(c[0]), std::abs(c[1])}));
  }
}

TEST(TaubinSvd, EmptyInputIsRefused) {
  const auto centre = taubin_svd({}, {});
  ASSERT_FALSE(centre.has_value());
  EXPECT_EQ(centre.error().message, "taubin_svd() needs at least one point");
}

struct Lengths {
  std::size_t xs, ys;
};

class TaubinLengthMismatch : public ::testing::TestWithParam<Lengths> {};

TEST_P(TaubinLengthMismatch, IsAnInternalFailureReportingIncompatibleShapes) {
  const std::vector<double> xs(GetParam().xs, 1.5), ys(GetParam().ys, -0.5);
  try {
    (void)taubin_svd(xs, ys);
    FAIL() << "no failure";
  } catch (const errors::InternalFailure& failure) {
    EXPECT_NE(failure.text().find("incompatible shapes"), std::string::npos) << failure.text();
  }
}

// One empty list beside a non-empty one is a mismatch, not an empty cloud.
INSTANTIATE_TEST_SUITE_P(Cases, TaubinLengthMismatch,
                         ::testing::Values(Lengths{3, 4}, Lengths{4, 3}, Lengths{0, 2},
                                           Lengths{2, 0}),
                         [](const auto& case_info) {
                           return "xs" + std::to_string(case_info.param.xs) + "_ys" +
                                  std::to_string(case_info.param.ys);
                         });

// Inputs that leave a NaN or an infinity in the design matrix. OpenBLAS's
// dgesvd_ can spin for ever on an infinite entry, so each runs in a child
// with an alarm; the child exits 0 when the centre is [nan, nan], and it
// writes nothing.
struct NonFinite {
  const char* name;
  std::vector<double> xs, ys;
};

[[noreturn]] void fit_in_child(const NonFinite& c) {
  ::alarm(60);
  const auto centre = taubin_svd(c.xs, c.ys);
  std::_Exit(centre && std::isnan(centre.value()[0]) && std::isnan(centre.value()[1]) ? 0 : 1);
}

class TaubinNonFiniteDesign : public ::testing::TestWithParam<NonFinite> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(TaubinNonFiniteDesign, GivesNanWithoutHanging) {
  EXPECT_EXIT(fit_in_child(GetParam()), ::testing::ExitedWithCode(0), ::testing::Eq(""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaubinNonFiniteDesign,
    ::testing::Values(
        NonFinite{"infinite_x", {0.0, kInf, 1.0}, {0.0, 1.0, 3.0}},
        NonFinite{"minus_infinity_y", {0.0, 2.0, 1.0}, {0.0, 1.0, -kInf}},
        NonFinite{"nan_x", {kNaN, 2.0, 1.0}, {0.0, 1.0, 3.0}},
        // Squares overflow although every coordinate is finite.
        NonFinite{"huge", {1e200, -1e200, 0.0}, {0.0, 0.0, 1e200}},
        NonFinite{"square_overflows", {1e155, -1e155, 0.0}, {0.0, 0.0, 1e155}},
        // Every square is finite, their sum is not.
        NonFinite{"sum_of_squares_overflows", {1e154, -1e154, 1e154, -1e154}, {0.0, 0.0, 0.0, 0.0}},
        // The squares underflow to 0 about a centroid that is
        // not one of the points.
        NonFinite{"squares_underflow", {0.0, 1e-170}, {0.0, 0.0}},
        // s = 0, so z0 = 0/0.
        NonFinite{"single_point", {3.0}, {4.0}},
        NonFinite{"coincident_points", {3.0, 3.0, 3.0}, {4.0, 4.0, 4.0}}),
    test_support::case_name);

}  // namespace
}  // namespace curvalo::circle_fit
