// A read-only view of one coordinate sequence, contiguous or with a fixed
// stride: storage of the call's own, or the caller's memory read in place.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace curvalo::circle_fit {

class Coordinates {
 public:
  Coordinates() = default;
  // `stride` counts elements and may be negative; element i is data[i * stride].
  // `caller_memory`: the values belong to the caller, who may change or free
  // them whenever code of theirs runs.
  Coordinates(const double* data, std::size_t size, std::ptrdiff_t stride,
              bool caller_memory = false) noexcept
      : data_(data), size_(size), stride_(stride), caller_memory_(caller_memory) {}
  Coordinates(std::span<const double> values) noexcept  // NOLINT: a view, as a span is
      : data_(values.data()), size_(values.size()) {}
  Coordinates(const std::vector<double>& values) noexcept  // NOLINT
      : data_(values.data()), size_(values.size()) {}

  std::size_t size() const noexcept { return size_; }
  std::ptrdiff_t stride() const noexcept { return stride_; }
  const double* data() const noexcept { return data_; }
  bool caller_memory() const noexcept { return caller_memory_; }
  double operator[](std::size_t i) const noexcept {
    return data_[static_cast<std::ptrdiff_t>(i) * stride_];
  }

 private:
  const double* data_ = nullptr;
  std::size_t size_ = 0;
  std::ptrdiff_t stride_ = 1;
  bool caller_memory_ = false;
};

}  // namespace curvalo::circle_fit
