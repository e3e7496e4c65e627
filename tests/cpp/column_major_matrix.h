// Test helpers over the core's LAPACK wrapper: a dense column-major matrix
// (the layout LAPACK reads) and the right singular vectors of one, through
// the core's SVD. The core itself writes its matrices straight into the
// SVD's storage, so neither belongs there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "errors/expected.h"
#include "errors/linalg_error.h"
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

// V^T of the SVD A = U * SIGMA * V^T of an m x n matrix, n x n.
inline errors::Expected<ColumnMajorMatrix, errors::LinalgError> right_singular_vectors(
    const ColumnMajorMatrix& a) {
  std::vector<double> singular_values(std::max<std::size_t>(1, std::min(a.rows(), a.cols())));
  ColumnMajorMatrix vt(a.cols(), a.cols());
  const auto copy = [&a](std::span<double> storage) {
    std::copy(a.data().begin(), a.data().end(), storage.begin());
    return true;
  };
  auto outcome =
      linalg::right_singular_vectors(a.rows(), a.cols(), copy, singular_values, vt.data());
  if (!outcome) return errors::unexpected(std::move(outcome).error());
  return vt;
}

}  // namespace curvalo::linalg
