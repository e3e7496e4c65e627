// The coordinate columns of one call (xs, ys and optional weights), converted
// as curvalo converts them and then copied into storage the call owns, so
// that the computation may run without the interpreter lock.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "converters.h"
#include "coordinate_argument.h"

namespace curvalo::py_fit {

template <std::size_t N>
class Columns {
 public:
  // `names[i]` names the argument `objects[i]` in conversion errors; a null
  // or None object is absent and gives an empty column.
  Columns(std::array<std::string_view, N> names, std::array<PyObject*, N> objects)
      : names_(names), objects_(objects) {}

  // Converts the columns not yet held, in order, then copies whatever is
  // read in place. Converting a column may run Python code, so every column
  // before it is copied first. A pass over the caller's memory may stop for
  // SIGINT: the body of py::heeding_signals calls this again after
  // let_go_of_buffers(), which drops only what is still read in place (what
  // the call converted or copied is its own and is kept).
  void convert() {
    for (std::size_t i = 0; i < N; ++i) {
      if (columns_[i] || absent(i)) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (columns_[j]) columns_[j]->detach();
      }
      columns_[i] =
          py::convert_named(names_[i], [&] { return py::to_coordinate_argument(objects_[i]); });
    }
    for (auto& column : columns_) {
      if (column) column->detach();
    }
  }

  void let_go_of_buffers() noexcept {
    for (auto& column : columns_) {
      if (column && column->borrows()) column.reset();
    }
  }

  bool absent(std::size_t i) const noexcept {
    return objects_[i] == nullptr || objects_[i] == Py_None;
  }

  // Contiguous: every column is the call's own after convert().
  std::span<const double> operator[](std::size_t i) const noexcept {
    if (!columns_[i]) return {};
    const circle_fit::Coordinates view = columns_[i]->view();
    return {view.data(), view.size()};
  }

 private:
  std::array<std::string_view, N> names_;
  std::array<PyObject*, N> objects_;
  std::array<std::optional<py::CoordinateArgument>, N> columns_;
};

}  // namespace curvalo::py_fit
