// The LAPACK wrappers: 2 x 2 inversion, right singular vectors, column
// stacking and the checks on queried workspace sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "column_major_matrix.h"
#include "errors/internal_failure.h"
#include "linalg/inverse.h"
#include "linalg/lapack.h"
#include "linalg/lapack_status.h"
#include "linalg/svd.h"
#include "test_support.h"

namespace curvalo::linalg {
namespace {

using test_support::PrintTo;

// Unit of the rounding tolerances below, which are small multiples of it. Results that are exactly
// representable, or that must agree bit for bit, are compared without any tolerance.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// --- 2 x 2 inversion -------------------------------------------------------

struct KnownInverse {
  // Becomes the readable part of the test name through test_support::case_name.
  const char* name;
  Matrix2 matrix;
  Matrix2 inverse;  // exactly representable, so the result must match exactly
};

class InvertKnown : public ::testing::TestWithParam<KnownInverse> {};

// Worked case needs_pivot: in column 0 the entry 1 beats 0.5, so the rows are exchanged, the
// multiplier is 0.5 and the second pivot is 1 - 0.5 * 1 = 0.5. The determinant is -0.5, which
// gives {-2, 2}, {2, -1} without rounding.
TEST_P(InvertKnown, GivesTheInverse) {
  const auto result = invert(GetParam().matrix);
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(result.has_value()) << result.error().describe();
  EXPECT_EQ(result.value(), GetParam().inverse);
}

// The non-symmetric cases catch a transposed read-back; the permutation and
// the small leading entry need a row exchange.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvertKnown,
    ::testing::Values(
        KnownInverse{"diagonal", {{{2.0, 0.0}, {0.0, 4.0}}}, {{{0.5, 0.0}, {0.0, 0.25}}}},
        KnownInverse{"upper_shear", {{{1.0, 2.0}, {0.0, 1.0}}}, {{{1.0, -2.0}, {0.0, 1.0}}}},
        KnownInverse{"lower_shear", {{{1.0, 0.0}, {3.0, 1.0}}}, {{{1.0, 0.0}, {-3.0, 1.0}}}},
        KnownInverse{"permutation", {{{0.0, 1.0}, {1.0, 0.0}}}, {{{0.0, 1.0}, {1.0, 0.0}}}},
        KnownInverse{"general", {{{2.0, 1.0}, {1.0, 1.0}}}, {{{1.0, -1.0}, {-1.0, 2.0}}}},
        KnownInverse{"needs_pivot", {{{0.5, 1.0}, {1.0, 1.0}}}, {{{-2.0, 2.0}, {2.0, -1.0}}}},
        KnownInverse{"ellipse_shape", {{{0.25, 0.0}, {0.0, 1.0}}}, {{{4.0, 0.0}, {0.0, 1.0}}}}),
    test_support::case_name);

// These entries have no exact binary form, so the inverse is judged by multiplying back. The
// matrix is not symmetric and 0.3 is smaller than 2.9 below it, so this also covers a row exchange
// with rounded values.
TEST(Invert, ProductWithTheOriginalIsTheIdentity) {
  const Matrix2 m = {{{0.3, -1.7}, {2.9, 0.11}}};
  const auto inverse = invert(m);
  ASSERT_TRUE(inverse.has_value());
  const Matrix2& w = inverse.value();
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t j = 0; j < 2; ++j) {
      // Row i of m times column j of the inverse. A transposed inverse would not give the identity
      // here.
      const double entry = m[i][0] * w[0][j] + m[i][1] * w[1][j];
      EXPECT_NEAR(entry, i == j ? 1.0 : 0.0, 8 * kEps) << i << "," << j;
    }
  }
}

struct SingularCase {
  const char* name;
  Matrix2 matrix;
  // Counted from 1. The zero matrix has two zero pivots and still reports 1; for rank_one the
  // exchange puts 2 first, and the second pivot is 2 - 0.5 * 4 = 0, hence 2.
  std::int32_t info;  // the first exactly zero pivot
};

class InvertSingular : public ::testing::TestWithParam<SingularCase> {};

TEST_P(InvertSingular, IsAComputationalFailureCarryingInfo) {
  const auto result = invert(GetParam().matrix);
  ASSERT_FALSE(result.has_value());
  // The error detail is a variant, so the pointer is null when it holds another kind of failure.
  // The fatal check below must come before the pointer is used.
  const auto* lapack = std::get_if<errors::LapackError>(&result.error().detail);
  ASSERT_NE(lapack, nullptr) << result.error().describe();
  EXPECT_EQ(lapack->kind, errors::LapackError::Kind::kComputationalFailure);
  EXPECT_EQ(lapack->info, GetParam().info);
  EXPECT_EQ(result.error().describe(),
            "LAPACK error: computational failure (INFO = " + std::to_string(GetParam().info) + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvertSingular,
    ::testing::Values(SingularCase{"zero", {{{0.0, 0.0}, {0.0, 0.0}}}, 1},
                      // The matrix of an ellipse with an infinite first semi-axis.
                      SingularCase{"infinite_axis", {{{0.0, 0.0}, {0.0, 1.0}}}, 1},
                      SingularCase{"rank_one", {{{1.0, 2.0}, {2.0, 4.0}}}, 2}),
    test_support::case_name);

// --- right singular vectors ------------------------------------------------

ColumnMajorMatrix from_rows(std::initializer_list<std::array<double, 3>> rows) {
  // Cases are written row by row for reading; the element access puts each value in its
  // column-major place. The width is fixed at 3, which the helpers below also assume.
  ColumnMajorMatrix m(rows.size(), 3);
  std::size_t i = 0;
  for (const auto& row : rows) {
    for (std::size_t j = 0; j < 3; ++j) m(i, j) = row[j];
    ++i;
  }
  return m;
}

// Dot product of two rows of V^T: the squared length when r equals s, and 0 for orthogonal rows.
double row_dot(const ColumnMajorMatrix& vt, std::size_t r, std::size_t s) {
  return vt(r, 0) * vt(s, 0) + vt(r, 1) * vt(s, 1) + vt(r, 2) * vt(s, 2);
}

// |A v| for row r of V^T.
double image_norm(const ColumnMajorMatrix& a, const ColumnMajorMatrix& vt, std::size_t r) {
  // For a right singular vector v this length is its singular value, or 0 for the extra rows that
  // complete the basis. The order of the rows can thus be checked although the call returns no
  // singular values.
  double sum = 0.0;
  for (std::size_t i = 0; i < a.rows(); ++i) {
    const double y = a(i, 0) * vt(r, 0) + a(i, 1) * vt(r, 1) + a(i, 2) * vt(r, 2);
    sum += y * y;
  }
  return std::sqrt(sum);
}

double frobenius_norm(const ColumnMajorMatrix& a) {
  double sum = 0.0;
  for (const double x : a.data()) sum += x * x;
  return std::sqrt(sum);
}

struct SvdCase {
  const char* name;
  ColumnMajorMatrix a;
  // The number of nonzero singular values.
  std::size_t rank;
  // The unit vector spanning the null space, when that is one-dimensional.
  std::optional<std::array<double, 3>> null_vector;
};

class RightSingularVectors : public ::testing::TestWithParam<SvdCase> {};

// What a backward-stable SVD guarantees, whatever kernel computes it: V is
// orthogonal; the computed singular values |A v_r| are those of a matrix
// within a small multiple of eps ||A|| of A, so they descend up to that
// much, the zero ones are zero up to that much, and their squares sum to
// ||A||^2 (||A V|| = ||A||). The order of two zeros is rounding's own.
TEST_P(RightSingularVectors, AreOrthonormalDescendingAndEndInTheNullSpace) {
  const ColumnMajorMatrix& a = GetParam().a;
  const auto vt = right_singular_vectors(a);
  ASSERT_TRUE(vt.has_value()) << vt.error().describe();
  ASSERT_EQ(vt.value().rows(), 3u);
  ASSERT_EQ(vt.value().cols(), 3u);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t s = 0; s < 3; ++s)
      EXPECT_NEAR(row_dot(vt.value(), r, s), r == s ? 1.0 : 0.0, 16 * kEps) << r << "," << s;

  const double norm = frobenius_norm(a);
  const double rounding = 16 * kEps * norm;
  std::array<double, 3> sigma{};
  for (std::size_t r = 0; r < 3; ++r) sigma[r] = image_norm(a, vt.value(), r);
  for (std::size_t r = 0; r + 1 < 3; ++r) EXPECT_GE(sigma[r], sigma[r + 1] - rounding) << r;
  for (std::size_t r = 0; r < 3; ++r) {
    if (r < GetParam().rank) {
      EXPECT_GT(sigma[r], rounding) << r;
    } else {
      EXPECT_LE(sigma[r], rounding) << r;
    }
  }
  EXPECT_NEAR(sigma[0] * sigma[0] + sigma[1] * sigma[1] + sigma[2] * sigma[2], norm * norm,
              16 * kEps * norm * norm);

  if (!GetParam().null_vector) return;
  const auto& v = *GetParam().null_vector;
  const double alignment =
      std::abs(vt.value()(2, 0) * v[0] + vt.value()(2, 1) * v[1] + vt.value()(2, 2) * v[2]);
  EXPECT_NEAR(alignment, 1.0, 64 * kEps);
}

// The length of (1, 2, -1) is sqrt(1 + 4 + 1). The alignment check needs a unit vector, so the
// entries are scaled by this.
const double kInvSqrt6 = 1.0 / std::sqrt(6.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, RightSingularVectors,
    ::testing::Values(
        // Column 2 = column 0 + 2 column 1, so (1, 2, -1) / sqrt(6) is in the null space.
        SvdCase{"dependent_columns",
                from_rows({{1, 0, 1}, {0, 1, 2}, {2, 1, 4}, {-1, 3, 5}, {0.5, -2, -3.5}}), 2,
                std::array{kInvSqrt6, 2 * kInvSqrt6, -kInvSqrt6}},
        SvdCase{"scaled_axes", from_rows({{3, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 0, 0}}), 2,
                std::array{0.0, 0.0, 1.0}},
        // Fewer rows than columns: rows two and three of V^T belong to no
        // computed singular value and must still span the null space; the
        // one singular value is ||(0, 3, 4)|| = 5.
        SvdCase{"one_row", from_rows({{0, 3, 4}}), 1, std::nullopt},
        SvdCase{"two_rows", from_rows({{1, 1, 0}, {1, -1, 0}}), 2, std::array{0.0, 0.0, 1.0}}),
    test_support::case_name);

// The SVD runs on one OpenBLAS thread; the caller's count is back after it.
TEST(RightSingularVectorsThreads, AreTheCallersAgainAfterTheCall) {
  // A null address means the linked library does not define the function. The skip returns from
  // the test, so neither is called then.
  if (openblas_get_num_threads == nullptr || openblas_set_num_threads == nullptr) {
    GTEST_SKIP() << "the LAPACK linked is not OpenBLAS";
  }
  const int before = openblas_get_num_threads();
  // A count of 1 equals the one the SVD runs with and could not show a missing restore; 2 and 3
  // can.
  for (const int threads : {1, 2, 3}) {
    openblas_set_num_threads(threads);
    EXPECT_TRUE(right_singular_vectors(from_rows({{1, 0, 1}, {0, 1, 2}, {2, 1, 4}})).has_value());
    EXPECT_EQ(openblas_get_num_threads(), threads);
  }
  // The thread count is global to the process, so it is put back for the tests that follow. The
  // checks in the loop are non-fatal, so this line is reached even after one fails.
  openblas_set_num_threads(before);
}

// Calls on many threads at once, each starting and ending while others
// run: every one gets the bits of a call alone, and the caller's count is
// back once the last has ended.
TEST(RightSingularVectorsThreads, ConcurrentCallsHaveTheBitsOfOneAndLeaveTheCallersCount) {
  if (openblas_get_num_threads == nullptr || openblas_set_num_threads == nullptr) {
    GTEST_SKIP() << "the LAPACK linked is not OpenBLAS";
  }
  const ColumnMajorMatrix a = from_rows({{1, 0, 1}, {0, 1, 2}, {2, 1, 4}, {3, -1, 2}});
  const auto alone = right_singular_vectors(a);
  ASSERT_TRUE(alone.has_value());
  const int before = openblas_get_num_threads();
  openblas_set_num_threads(3);
  std::atomic<int> differing{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
          const auto vt = right_singular_vectors(a);
          if (!vt.has_value() ||
              !std::ranges::equal(vt.value().data(), alone.value().data(), [](double x, double y) {
                return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
              })) {
            ++differing;
          }
        }
      });
    }
  }
  EXPECT_EQ(differing.load(), 0);
  EXPECT_EQ(openblas_get_num_threads(), 3);
  openblas_set_num_threads(before);
}

TEST(RightSingularVectorsShape, MoreRowsThanLapackCountsIsAnInvalidShape) {
  // No columns, so nothing is allocated.
  const ColumnMajorMatrix tall(std::size_t{1} << 31, 0);
  // 2^31 is one more than the largest signed 32-bit integer, so the row count has to be refused
  // before it is narrowed for LAPACK.
  const auto vt = right_singular_vectors(tall);
  ASSERT_FALSE(vt.has_value());
  const auto* lapack = std::get_if<errors::LapackError>(&vt.error().detail);
  ASSERT_NE(lapack, nullptr);
  EXPECT_EQ(lapack->kind, errors::LapackError::Kind::kInvalidShape);
}

// Tall matrices skip dgesvd_'s own scaling pass and call its steps one by
// one; every shape and magnitude must give exactly dgesvd_'s bits, whichever
// way it goes.
struct SvdBitsCase {
  const char* name;
  std::size_t m;
  std::size_t n;
  double scale;
};

class RightSingularVectorsBits : public ::testing::TestWithParam<SvdBitsCase> {};

TEST_P(RightSingularVectorsBits, AreDgesvdsBits) {
  const auto [name, m, n, scale] = GetParam();
  std::mt19937_64 random(m * 131 + n);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> a(m * n);
  for (double& v : a) v = uniform(random) * scale;
  if (n > 2) {  // a rank-deficient column: 2 col0 - col1
    for (std::size_t i = 0; i < m; ++i) a[2 * m + i] = 2.0 * a[i] - a[m + i];
  }

  std::vector<double> ours_s(std::min(m, n)), ours_vt(n * n);
  const auto copy = [&a](std::span<double> storage) {
    std::copy(a.begin(), a.end(), storage.begin());
    return true;
  };
  const auto outcome = right_singular_vectors(m, n, copy, ours_s, ours_vt);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().describe();
  ASSERT_EQ(outcome.value(), SvdOutcome::kComputed);

  // dgesvd_ itself, with the workspace it asks for.
  const auto rows = static_cast<LapackInt>(m), cols = static_cast<LapackInt>(n);
  double optimal_size = 0.0;
  const LapackInt query = -1;
  LapackInt info = 0;
  const LapackInt ldu = 1;
  double u_unused = 0.0;
  dgesvd_("N", "A", &rows, &cols, &u_unused, &rows, &u_unused, &u_unused, &ldu, &u_unused, &cols,
          &optimal_size, &query, &info, 1, 1);
  ASSERT_EQ(info, 0);
  const LapackInt lwork = workspace_length(optimal_size, "dgesvd_");
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<double> lapack_a = a, lapack_s(std::min(m, n)), lapack_vt(n * n);
  dgesvd_("N", "A", &rows, &cols, lapack_a.data(), &rows, lapack_s.data(), &u_unused, &ldu,
          lapack_vt.data(), &cols, work.data(), &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);

  for (std::size_t k = 0; k < ours_s.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ours_s[k]), std::bit_cast<std::uint64_t>(lapack_s[k]))
        << "singular value " << k << ": " << ours_s[k] << " vs " << lapack_s[k];
  }
  for (std::size_t k = 0; k < ours_vt.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ours_vt[k]), std::bit_cast<std::uint64_t>(lapack_vt[k]))
        << "V^T entry " << k << ": " << ours_vt[k] << " vs " << lapack_vt[k];
  }
}

// The shapes fall on both sides of the row count at which dgesvd_ starts with a QR factorisation.
// The scales 1e-200 and 1e200 are outside the range it leaves unscaled, 1e119 and 1e-119 are well
// inside, and the last two lie close to its ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, RightSingularVectorsBits,
    ::testing::Values(
        SvdBitsCase{"one_by_one", 1, 1, 1.0}, SvdBitsCase{"two_by_one", 2, 1, 1.0},
        SvdBitsCase{"square_below_the_crossover", 3, 3, 1.0},
        SvdBitsCase{"at_the_crossover", 4, 3, 1.0}, SvdBitsCase{"five_by_three", 5, 3, 1.0},
        SvdBitsCase{"seven_by_four", 7, 4, 1.0}, SvdBitsCase{"fifty_by_two", 50, 2, 1.0},
        SvdBitsCase{"hundred_by_three", 100, 3, 1.0},
        SvdBitsCase{"ten_thousand_by_three", 10000, 3, 1.0},
        SvdBitsCase{"large_entries", 1000, 3, 1e119}, SvdBitsCase{"small_entries", 1000, 3, 1e-119},
        SvdBitsCase{"entries_lapack_scales_up", 1000, 3, 1e-200},
        SvdBitsCase{"entries_lapack_scales_down", 1000, 3, 1e200},
        SvdBitsCase{"entries_near_the_lower_bound", 1000, 3, 1e-138},
        SvdBitsCase{"entries_near_the_upper_bound", 1000, 3, 1e138}),
    test_support::case_name);

// --- INFO and workspace sizes ----------------------------------------------

TEST(LapackStatus, MapsTheSignOfInfo) {
  // Zero means success and gives no error. A negative INFO names the rejected argument by
  // position, so -4 is the fourth; a positive one reports a failure in the computation.
  EXPECT_FALSE(lapack_error(0).has_value());
  EXPECT_EQ(lapack_error(-4)->describe(), "LAPACK error: invalid value (INFO = -4)");
  EXPECT_EQ(lapack_error(3)->describe(), "LAPACK error: computational failure (INFO = 3)");
}

TEST(WorkspaceLength, TruncatesTheQueriedSize) {
  // LAPACK hands the queried size back as a double. The last value below, 2^31 - 1, is the largest
  // length accepted and is exact in a double.
  EXPECT_EQ(workspace_length(201.0, "r"), 201);
  EXPECT_EQ(workspace_length(201.9, "r"), 201);
  EXPECT_EQ(workspace_length(0.0, "r"), 0);
  EXPECT_EQ(workspace_length(2147483647.0, "r"), 2147483647);
}

class UnusableWorkspace : public ::testing::TestWithParam<double> {};

// The exception is caught by hand because its text is checked too. An exception of another type
// leaves the test body and fails the test.
TEST_P(UnusableWorkspace, IsAnInternalFailureNamingTheRoutine) {
  try {
    (void)workspace_length(GetParam(), "dgesvd_");
    FAIL() << "no failure for " << GetParam();
  } catch (const errors::InternalFailure& failure) {
    EXPECT_NE(failure.text().find("dgesvd_"), std::string::npos) << failure.text();
  }
}

// 2147483648 is the first whole number past the accepted range. NaN needs its own case because it
// compares false with both limits, so a check for values outside them would let it through.
INSTANTIATE_TEST_SUITE_P(Cases, UnusableWorkspace,
                         ::testing::Values(-1.0, 2147483648.0, 1e300,
                                           std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()));

}  // namespace
}  // namespace curvalo::linalg
