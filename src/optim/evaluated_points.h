// The points one line search has evaluated, with their cost and gradient,
// found again by the exact bits of the point.
//
// Near the end of a run x + step d rounds to the same point for many
// different steps: on 10^5 points more than half of all trials repeat a
// point already evaluated in the same search. The objective is a function of
// its point alone, so a repeat takes the remembered values and every result
// keeps its bits.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "optim/run.h"

namespace curvalo::optim {

template <std::size_t N>
class EvaluatedPoints {
 public:
  struct Entry {
    Vector<N> point;
    double cost;
    Vector<N> gradient;
  };

  void clear() noexcept {
    size_ = 0;
    next_ = 0;
  }

  // The entry whose point has the bits of `x`, or nullptr. Bits, not ==:
  // +0 and -0 are different points to the objective, and a NaN point is
  // found again like any other.
  const Entry* find(const Vector<N>& x) const noexcept {
    for (std::size_t k = 0; k < size_; ++k) {
      if (same_bits(entries_[k].point, x)) return &entries_[k];
    }
    return nullptr;
  }

  // Keeps the latest kCapacity points: the repeats come from the last few
  // trials of a search, whose steps differ by less than the rounding of x.
  void remember(const Vector<N>& x, double cost, const Vector<N>& gradient) noexcept {
    entries_[next_] = {x, cost, gradient};
    next_ = (next_ + 1) % kCapacity;
    if (size_ < kCapacity) ++size_;
  }

 private:
  static constexpr std::size_t kCapacity = 8;

  static bool same_bits(const Vector<N>& a, const Vector<N>& b) noexcept {
    for (std::size_t j = 0; j < N; ++j) {
      if (std::bit_cast<std::uint64_t>(a[j]) != std::bit_cast<std::uint64_t>(b[j])) return false;
    }
    return true;
  }

  std::array<Entry, kCapacity> entries_{};
  std::size_t size_ = 0;
  std::size_t next_ = 0;
};

}  // namespace curvalo::optim
