// Test helpers over the core's LAPACK wrapper: a dense column-major matrix
// (the layout LAPACK reads) and the right singular vectors of one, computed
// by the core's two steps. The core itself builds its matrices in storage of
// its own, so neither belongs there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "errors/expected.h"
#include "errors/linalg_error.h"
#include "linalg/lapack.h"
#include "linalg/lapack_status.h"
#include "linalg/svd.h"

namespace curvalo::linalg {

class ColumnMajorMatrix {
 public:
  // A rows x cols matrix of zeros.
  ColumnMajorMatrix(std::size_t rows, std::size_t cols)
      : rows_(rows), cols_(cols), data_(rows * cols, 0.0) {}

  std::size_t rows() const noexcept { return rows_; }
  std::size_t cols() const noexcept { return cols_; }

  // Element (row, col); the leading dimension is rows().
  double& operator()(std::size_t row, std::size_t col) { return data_[col * rows_ + row]; }
  double operator()(std::size_t row, std::size_t col) const { return data_[col * rows_ + row]; }

  std::span<double> data() noexcept { return data_; }
  std::span<const double> data() const noexcept { return data_; }

 private:
  std::size_t rows_;
  std::size_t cols_;
  std::vector<double> data_;
};

// V^T of the SVD A = U * SIGMA * V^T of an m x n matrix, n x n: the
// workspace query, then the computation, as the core's callers do it.
inline errors::Expected<ColumnMajorMatrix, errors::LinalgError> right_singular_vectors(
    ColumnMajorMatrix a) {
  auto queried = query_svd_workspace(a.rows(), a.cols());
  if (!queried) return errors::unexpected(std::move(queried).error());
  const LapackInt lwork = workspace_length(queried.value(), "dgesvd_");
  // At least one element, so that WORK is a valid address even for LWORK = 0
  // (which LAPACK then refuses through INFO).
  std::vector<double> work(std::max<std::size_t>(1, static_cast<std::size_t>(lwork)));
  std::vector<double> singular_values(std::max<std::size_t>(1, std::min(a.rows(), a.cols())));
  ColumnMajorMatrix vt(a.cols(), a.cols());
  if (auto error = right_singular_vectors_in_place(a.data(), a.rows(), a.cols(), work,
                                                   singular_values, vt.data())) {
    return errors::unexpected(std::move(*error));
  }
  return vt;
}

}  // namespace curvalo::linalg
