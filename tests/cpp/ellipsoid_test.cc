// The matrix of an ellipse's quadratic form.
#include "ellipsoids/ellipsoid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <variant>

#include "linalg/inverse.h"
#include "test_support.h"

namespace curvalo::ellipsoids {
namespace {

using test_support::PrintTo;

constexpr double kPi = std::numbers::pi;

void expect_matrix_near(const Matrix2& actual, const Matrix2& expected, double tolerance) {
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "entry " << i << "," << j;
}

TEST(MatrixRepresentation, AxisAlignedIsExact) {
  const Matrix2 m = get_matrix_representation({0, 0, 2, 1, 0});
  EXPECT_EQ(m, (Matrix2{{{0.25, 0.0}, {0.0, 1.0}}}));
}

struct SameEllipse {
  const char* name;
  Ellipsoid a, b;
};

class MatrixRepresentationSymmetry : public ::testing::TestWithParam<SameEllipse> {};

TEST_P(MatrixRepresentationSymmetry, DescribeTheSameEllipse) {
  expect_matrix_near(get_matrix_representation(GetParam().a),
                     get_matrix_representation(GetParam().b), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixRepresentationSymmetry,
    ::testing::Values(SameEllipse{"full_turn", {0, 0, 3, 1, 0.7}, {0, 0, 3, 1, 0.7 + 2 * kPi}},
                      SameEllipse{"half_turn", {0, 0, 3, 1, 0.7}, {0, 0, 3, 1, 0.7 + kPi}},
                      SameEllipse{"swapped_axes", {0, 0, 3, 1, 0.7}, {0, 0, 1, 3, 0.7 + kPi / 2}},
                      SameEllipse{"negative_lengths", {0, 0, 2, 1, 0.3}, {0, 0, -2, -1, 0.3}},
                      SameEllipse{"centre_unused", {0, 0, 2, 1, 0.3}, {5, -9, 2, 1, 0.3}}),
    test_support::case_name);

TEST(MatrixRepresentation, QuarterTurnSwapsTheAxes) {
  expect_matrix_near(get_matrix_representation({0, 0, 2, 1, kPi / 2}),
                     Matrix2{{{1.0, 0.0}, {0.0, 0.25}}}, 1e-16);
}

TEST(MatrixRepresentation, CircleIsScaledIdentityAtAnyAngle) {
  for (double angle : {0.0, 0.4, 1.9, -3.0}) {
    expect_matrix_near(get_matrix_representation({0, 0, 4, 4, angle}),
                       Matrix2{{{1.0 / 16, 0.0}, {0.0, 1.0 / 16}}}, 1e-17);
  }
}

TEST(MatrixRepresentation, BoundaryPointsSatisfyTheQuadraticForm) {
  const Ellipsoid e{0, 0, 3, 0.5, 1.1};
  const Matrix2 m = get_matrix_representation(e);
  for (double t : {0.0, 0.9, 2.5, 4.0}) {
    // A point on the boundary, built from the axes.
    const double u = e.major_axis * std::cos(t), v = e.minor_axis * std::sin(t);
    const double px = u * std::cos(e.angle) - v * std::sin(e.angle);
    const double py = u * std::sin(e.angle) + v * std::cos(e.angle);
    const double q = px * (m[0][0] * px + m[0][1] * py) + py * (m[1][0] * px + m[1][1] * py);
    EXPECT_NEAR(q, 1.0, 1e-14);
  }
}

TEST(MatrixRepresentation, DegenerateLengthsGiveNonFiniteOrSingularMatrices) {
  const Matrix2 zero = get_matrix_representation({0, 0, 2, 0, 0});
  EXPECT_FALSE(std::isfinite(zero[1][1]));
  const Matrix2 infinite = get_matrix_representation({0, 0, INFINITY, 1, 0});
  EXPECT_EQ(infinite[0][0] * infinite[1][1] - infinite[0][1] * infinite[1][0], 0.0);
}

// --- the shape matrix --------------------------------------------------------

constexpr double kInf = std::numeric_limits<double>::infinity();

std::int32_t failure_info(const errors::Expected<Matrix2, errors::LinalgError>& sigma) {
  if (sigma.has_value()) return 0;
  const auto& lapack = std::get<errors::LapackError>(sigma.error().detail);
  EXPECT_EQ(lapack.kind, errors::LapackError::Kind::kComputationalFailure);
  return lapack.info;
}

// 1/a^2 = 0 makes M = d v v^T for a unit vector v: singular at every angle.
// Its first pivot column is zero only when v_0 is (the first semi-axis along
// x), otherwise the second pivot is the zero one.
TEST(ShapeMatrix, ZeroInverseSquareFailsAtEveryAngleWithTheExactZeroPivot) {
  for (double length : {kInf, -kInf, 1e200}) {
    for (double angle : {0.0, 0.3, 0.7, 1.5, 3.0, -2.0}) {
      SCOPED_TRACE(::testing::Message() << "length " << length << ", angle " << angle);
      EXPECT_EQ(failure_info(get_shape_matrix({0, 0, length, 1, angle})), angle == 0.0 ? 1 : 2);
      EXPECT_EQ(failure_info(get_shape_matrix({0, 0, 1, length, angle})), 2);
      EXPECT_EQ(failure_info(get_shape_matrix({0, 0, length, length, angle})), 1);
    }
  }
}

// Where rounding leaves M exactly singular, the failure is LAPACK's own on
// M: an entry of v v^T d can underflow to zero with v_0 != 0, and then the
// first pivot column of M, not the second, is zero.
struct UnderflowCase {
  const char* name;
  Ellipsoid ellipse;
};

class ShapeMatrixUnderflow : public ::testing::TestWithParam<UnderflowCase> {};

TEST_P(ShapeMatrixUnderflow, FailsWithTheInfoOfItsOwnFactorisation) {
  const Ellipsoid& e = GetParam().ellipse;
  const auto lapack = linalg::invert(get_matrix_representation(e));
  ASSERT_FALSE(lapack.has_value());
  EXPECT_EQ(failure_info(lapack), 1);
  EXPECT_EQ(failure_info(get_shape_matrix(e)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeMatrixUnderflow,
    ::testing::Values(
        // M = [[0, 0], [0, 1e-300]]: 1e-300 sin^2 and 1e-300 sin cos underflow.
        UnderflowCase{"infinite_first_axis_tiny_angle", {0, 0, kInf, 1e150, 1e-30}},
        // 1/1.3e154^2 is subnormal; times cos(pi/2) ~ 6e-17 it underflows.
        UnderflowCase{"infinite_second_axis_near_right_angle", {0, 0, 1.3e154, kInf, kPi / 2}}),
    test_support::case_name);

// Every singular-by-construction M fails with dgetrf_'s INFO on M when that
// reports a zero pivot, and with 2 (the exact factorisation's) when rounding
// left M invertible.
TEST(ShapeMatrix, InfiniteAxisAgreesWithLapackWheneverLapackFails) {
  for (double other : {1.0, 1e-150, 1e150, 1.3e154}) {
    for (double angle : {0.0, 1e-300, 1e-160, 1e-30, 1e-8, 0.3, kPi / 2, 3.0, -kPi / 2}) {
      for (const Ellipsoid& e :
           {Ellipsoid{0, 0, kInf, other, angle}, Ellipsoid{0, 0, other, kInf, angle}}) {
        SCOPED_TRACE(::testing::Message()
                     << "axes " << e.major_axis << ", " << e.minor_axis << ", angle " << angle);
        const auto lapack = linalg::invert(get_matrix_representation(e));
        EXPECT_EQ(failure_info(get_shape_matrix(e)), lapack ? 2 : failure_info(lapack));
      }
    }
  }
}

TEST(ShapeMatrix, FiniteInverseSquaresKeepLapacksInverse) {
  // 1e150 squares to 1e300, whose inverse is tiny but not zero.
  for (const Ellipsoid& e : {Ellipsoid{0, 0, 2, 1, 0.3}, Ellipsoid{1, 2, 1e150, 1, 0.7},
                             Ellipsoid{0, 0, 3, 1e-150, 1.5}}) {
    const auto sigma = get_shape_matrix(e);
    const auto lapack = linalg::invert(get_matrix_representation(e));
    ASSERT_EQ(sigma.has_value(), lapack.has_value());
    if (sigma) {
      EXPECT_EQ(sigma.value(), lapack.value());
    }
  }
}

}  // namespace
}  // namespace curvalo::ellipsoids
