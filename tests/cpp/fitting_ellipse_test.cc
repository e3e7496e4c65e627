// fit_ellipse at every angle and shape, its conventions and errors; the
// OpenCV boxes both ways; the fixed atan2 against the C library's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "fitting/ellipse_fit.h"
#include "fitting/fixed_atan.h"
#include "fitting/messages.h"
#include "test_support.h"

namespace curvalo::fitting {
namespace {

using test_support::PrintTo;

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// n points at equal steps over `span` of the ellipse's parameter, from 0.3.
std::pair<std::vector<double>, std::vector<double>> on_ellipse(const Ellipse& e, int n,
                                                               double span = 2.0 * kPi) {
  std::vector<double> xs, ys;
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  for (int k = 0; k < n; ++k) {
    const double t = 0.3 + span * k / n;
    const double u = e.major_axis * std::cos(t), v = e.minor_axis * std::sin(t);
    xs.push_back(e.x + u * c - v * s);
    ys.push_back(e.y + u * s + v * c);
  }
  return {xs, ys};
}

// The angle of an axis is defined up to a half turn: the difference of two
// angles, brought into (-pi/2, pi/2].
double axis_difference(double a, double b) {
  double d = std::fmod(a - b, kPi);
  if (d > kPi / 2) d -= kPi;
  if (d <= -kPi / 2) d += kPi;
  return d;
}

// Every angle in (-pi/2, pi/2] (both ends' neighbourhoods included), from
// nearly round to thin, at scales from 1e-6 to 1e6, on the whole ellipse
// and on half of it.
TEST(FitEllipse, RecoversEllipsesAtEveryAngle) {
  for (double s : {1e-6, 1.0, 1e6})
    for (double ratio : {0.9, 0.5, 0.1})
      for (double span : {2.0 * kPi, kPi})
        for (int k = -12; k <= 12; ++k) {
          const double angle = k * (kPi / 24.0) + (k == -12 ? 1e-9 : 0.0);
          const Ellipse truth{3.0 * s, -1.0 * s, 2.0 * s, 2.0 * ratio * s, angle};
          SCOPED_TRACE(::testing::Message() << "scale " << s << " ratio " << ratio << " span "
                                            << span << " angle " << angle);
          const auto [xs, ys] = on_ellipse(truth, 40, span);
          const auto result = fit_ellipse(xs, ys);
          ASSERT_TRUE(result) << result.error().message;
          const Ellipse& e = result.value();
          EXPECT_NEAR(e.x, truth.x, 1e-9 * s);
          EXPECT_NEAR(e.y, truth.y, 1e-9 * s);
          EXPECT_NEAR(e.major_axis, truth.major_axis, 1e-9 * s);
          EXPECT_NEAR(e.minor_axis, truth.minor_axis, 1e-9 * s);
          EXPECT_NEAR(axis_difference(e.angle, truth.angle), 0.0, 1e-9);
          EXPECT_GE(e.major_axis, e.minor_axis);
          EXPECT_GT(e.angle, -kPi / 2);
          EXPECT_LE(e.angle, kPi / 2);
        }
}

// Points given along the minor axis first still come back with the major
// axis's angle: an ellipse taller than wide has angle near pi/2.
TEST(FitEllipse, NamesTheMajorAxisAndACircleHasAngleZero) {
  const Ellipse tall{0.0, 0.0, 1.0, 3.0, 0.0};  // semi-axis 3 along y
  const auto [xs, ys] = on_ellipse(tall, 30);
  const Ellipse e = fit_ellipse(xs, ys).value();
  EXPECT_NEAR(e.major_axis, 3.0, 1e-12);
  EXPECT_NEAR(e.minor_axis, 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(e.angle), kPi / 2, 1e-9);

  const std::vector<double> cx = {1, 0, -1, 0, 0.6, -0.6}, cy = {0, 1, 0, -1, 0.8, -0.8};
  const Ellipse round = fit_ellipse(cx, cy).value();
  EXPECT_NEAR(round.major_axis, 1.0, 1e-14);
  EXPECT_NEAR(round.minor_axis, 1.0, 1e-14);
  EXPECT_EQ(round.angle, 0.0);
}

// With noise the fit stays near the truth (the direct fit is biased a
// little towards smaller ellipses, so the bound is loose).
TEST(FitEllipse, NoisyPointsStayNearTheTruth) {
  const Ellipse truth{5.0, -2.0, 3.0, 1.2, 0.4};
  auto [xs, ys] = on_ellipse(truth, 200);
  const auto noise = test_support::on_circle(0, 0, 0, 0, 0, 200, 1, 0.01, 5);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    xs[i] += noise.xs[i];
    ys[i] += noise.ys[i];
  }
  const Ellipse e = fit_ellipse(xs, ys).value();
  EXPECT_NEAR(e.x, truth.x, 0.01);
  EXPECT_NEAR(e.y, truth.y, 0.01);
  EXPECT_NEAR(e.major_axis, truth.major_axis, 0.01);
  EXPECT_NEAR(e.minor_axis, truth.minor_axis, 0.01);
  EXPECT_NEAR(e.angle, truth.angle, 0.01);
}

struct EllipseErrorCase {
  const char* name;
  std::vector<double> xs, ys;
  std::string_view message;
};

class FitEllipseErrors : public ::testing::TestWithParam<EllipseErrorCase> {};

TEST_P(FitEllipseErrors, SayWhich) {
  const EllipseErrorCase& c = GetParam();
  const auto result = fit_ellipse(c.xs, c.ys);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, c.message);
}

// Points on the hyperbola x y = 1, and on the parabola y = x^2.
INSTANTIATE_TEST_SUITE_P(
    Clouds, FitEllipseErrors,
    ::testing::Values(
        EllipseErrorCase{
            "four_points", {1, 0, -1, 0}, {0, 1, 0, -1}, messages::kTooFewEllipsePoints},
        EllipseErrorCase{"lengths", {1, 0, -1, 0, 2}, {0, 1, 0, -1}, messages::kLengthsDiffer},
        EllipseErrorCase{
            "nan", {1, 0, -1, 0, kNaN}, {0, 1, 0, -1, 0}, messages::kNonFiniteCoordinate},
        EllipseErrorCase{"coincident", {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, messages::kNoEllipse},
        EllipseErrorCase{"collinear", {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, messages::kNoEllipse},
        EllipseErrorCase{
            "two_places", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 2, 2, 2}, messages::kNoEllipse},
        EllipseErrorCase{"hyperbola",
                         {0.5, 1, 2, 4, -0.5, -1, -2},
                         {2, 1, 0.5, 0.25, -2, -1, -0.5},
                         messages::kNoEllipse},
        EllipseErrorCase{
            "parabola", {-2, -1, 0, 1, 2, 3}, {4, 1, 0, 1, 4, 9}, messages::kNoEllipse}),
    test_support::case_name);

// ---------------------------------------------------------------------------
// OpenCV's boxes: width along the box's angle in degrees, full axes.

TEST(OpenCvBoxes, ConvertToTheEllipseConvention) {
  struct Case {
    OpenCvBox box;
    Ellipse ellipse;
  };
  const Case cases[] = {
      {{1, 2, 6, 4, 30}, {1, 2, 3, 2, 30 * kPi / 180}},
      {{1, 2, 4, 6, 30}, {1, 2, 3, 2, 120 * kPi / 180 - kPi}},  // taller: the major axis across
      {{0, 0, 6, 4, 170}, {0, 0, 3, 2, -10 * kPi / 180}},
      {{0, 0, 6, 4, 90}, {0, 0, 3, 2, kPi / 2}},
      {{0, 0, 6, 4, -90}, {0, 0, 3, 2, kPi / 2}},
      {{0, 0, 6, 4, 450}, {0, 0, 3, 2, kPi / 2}},
      {{0, 0, 4, 4, 10}, {0, 0, 2, 2, 10 * kPi / 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.box.width << " x " << c.box.height << " at " << c.box.angle_degrees);
    const Ellipse e = ellipse_from_opencv(c.box).value();
    EXPECT_EQ(e.x, c.ellipse.x);
    EXPECT_EQ(e.y, c.ellipse.y);
    EXPECT_EQ(e.major_axis, c.ellipse.major_axis);
    EXPECT_EQ(e.minor_axis, c.ellipse.minor_axis);
    EXPECT_NEAR(e.angle, c.ellipse.angle, 1e-15);
  }
}

// Ellipse -> box -> ellipse gives the ellipse back; box -> ellipse -> box
// gives an equivalent box (width along the major axis).
TEST(OpenCvBoxes, RoundTrip) {
  for (int k = -8; k <= 8; ++k) {
    const Ellipse e{1.5, -2.5, 4.0, 1.0, k * (kPi / 16.0) + (k == -8 ? 1e-12 : 0.0)};
    SCOPED_TRACE(e.angle);
    const OpenCvBox box = ellipse_to_opencv(e).value();
    EXPECT_EQ(box.width, 8.0);
    EXPECT_EQ(box.height, 2.0);
    const Ellipse back = ellipse_from_opencv(box).value();
    EXPECT_EQ(back.major_axis, e.major_axis);
    EXPECT_EQ(back.minor_axis, e.minor_axis);
    EXPECT_NEAR(back.angle, e.angle, 4e-16);
    const OpenCvBox tall{0.0, 0.0, 2.0, 8.0, k * 20.0};
    const OpenCvBox again = ellipse_to_opencv(ellipse_from_opencv(tall).value()).value();
    EXPECT_EQ(again.width, 8.0);
    EXPECT_EQ(again.height, 2.0);
    EXPECT_NEAR(std::remainder(again.angle_degrees - (tall.angle_degrees + 90.0), 180.0), 0.0,
                1e-12);
  }
}

TEST(OpenCvBoxes, RefuseWhatIsNoEllipse) {
  for (const OpenCvBox& box : {OpenCvBox{0, 0, 0, 4, 0}, OpenCvBox{0, 0, 4, -1, 0},
                               OpenCvBox{kNaN, 0, 4, 2, 0}, OpenCvBox{0, 0, 4, 2, kNaN}}) {
    const auto result = ellipse_from_opencv(box);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, messages::kBadBox);
  }
  for (const Ellipse& e : {Ellipse{0, 0, 0, 1, 0}, Ellipse{0, 0, 2, kNaN, 0}}) {
    const auto result = ellipse_to_opencv(e);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, messages::kBadEllipse);
  }
}

// ---------------------------------------------------------------------------

TEST(FixedAtan2, AgreesWithTheCLibraryToAFewUnitsInTheLastPlace) {
  EXPECT_EQ(fixed_atan2(0.0, 0.0), 0.0);
  EXPECT_EQ(fixed_atan2(0.0, 1.0), 0.0);
  EXPECT_NEAR(fixed_atan2(0.0, -1.0), kPi, 1e-15);
  EXPECT_NEAR(fixed_atan2(1.0, 0.0), kPi / 2, 1e-15);
  EXPECT_NEAR(fixed_atan2(-1.0, 0.0), -kPi / 2, 1e-15);
  for (int k = 0; k < 2000; ++k) {
    const double t = -kPi + 2.0 * kPi * (k + 0.5) / 2000.0;
    for (double r : {1e-300, 1e-3, 1.0, 1e200}) {
      const double y = r * std::sin(t), x = r * std::cos(t);
      const double expected = std::atan2(y, x);
      EXPECT_NEAR(
          fixed_atan2(y, x), expected,
          4.0 * std::numeric_limits<double>::epsilon() * std::fmax(std::fabs(expected), 1e-3))
          << y << ", " << x;
    }
  }
}

}  // namespace
}  // namespace curvalo::fitting
