#include "linalg/matrix.h"

#include <algorithm>

namespace curvalo::linalg {

errors::Expected<ColumnMajorMatrix, errors::LinalgError> stack_columns(
    std::initializer_list<std::span<const double>> columns) {
  const std::size_t rows = columns.size() == 0 ? 0 : columns.begin()->size();
  for (const auto& column : columns) {
    if (column.size() != rows) return errors::unexpected(errors::LinalgError{errors::ShapeError{}});
  }
  ColumnMajorMatrix stacked(rows, columns.size());
  std::size_t col = 0;
  for (const auto& column : columns) {
    std::copy(column.begin(), column.end(),
              stacked.data().begin() + static_cast<std::ptrdiff_t>(col * rows));
    ++col;
  }
  return stacked;
}

}  // namespace curvalo::linalg
