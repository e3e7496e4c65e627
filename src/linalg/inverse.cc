// The 2 x 2 inverse: dgetrf_ for the LU factors and their INFO, dgetri_
// after it with a workspace queried once per series.
#include "linalg/inverse.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "linalg/lapack.h"
#include "linalg/lapack_status.h"

namespace curvalo::linalg {
namespace {

constexpr LapackInt kOrder = 2;
constexpr LapackInt kLda = 2;

}  // namespace

errors::Expected<Matrix2, errors::LinalgError> invert(const Matrix2& m) {
  return SeriesInverter{}(m);
}

errors::LinalgError singular_matrix_failure(const Matrix2& m) {
  auto inverse = invert(m);
  if (!inverse) return std::move(inverse).error();
  // Rounding left the factors non-singular: the exact matrix's second pivot
  // is the zero one.
  return *lapack_error(kOrder);
}

errors::Expected<Matrix2, errors::LinalgError> SeriesInverter::operator()(const Matrix2& m) {
  // The row-major copy goes to LAPACK as it is, so LAPACK works on m^T. The
  // inverse of m^T is (m^-1)^T, which read back row-major is m^-1: no
  // transposition is needed either way.
  double entries[4] = {m[0][0], m[0][1], m[1][0], m[1][1]};
  LapackInt pivots[2] = {0, 0};
  LapackInt info = 0;
  dgetrf_(&kOrder, &kOrder, entries, &kLda, pivots, &info);
  if (auto error = lapack_error(info)) return errors::unexpected(std::move(*error));

  if (lwork_ < 0) {
    double optimal_size = 0.0;
    const LapackInt query = -1;
    dgetri_(&kOrder, entries, &kLda, pivots, &optimal_size, &query, &info);
    if (auto error = lapack_error(info)) return errors::unexpected(std::move(*error));
    lwork_ = workspace_length(optimal_size, "dgetri_");
  }
  const LapackInt lwork = lwork_;
  // The overlap test inverts once per evaluation: the usual workspace (a
  // block of columns, 2 x 64 here) lives on the stack.
  double local[256];
  std::vector<double> heap;
  double* work = local;
  if (static_cast<std::size_t>(lwork) > std::size(local)) {
    heap.resize(static_cast<std::size_t>(lwork));
    work = heap.data();
  }
  dgetri_(&kOrder, entries, &kLda, pivots, work, &lwork, &info);
  if (auto error = lapack_error(info)) return errors::unexpected(std::move(*error));
  return Matrix2{{{entries[0], entries[1]}, {entries[2], entries[3]}}};
}

}  // namespace curvalo::linalg
