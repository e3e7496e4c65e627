// The module's own random generator, so that a seed gives the same draws on
// every machine and with every C++ library: SplitMix64 (G. Steele, D. Lea
// and C. Flood, "Fast splittable pseudorandom number generators", OOPSLA
// 2014), with unbiased draws below a bound by rejection.
#pragma once

#include <cstdint>
#include <limits>

namespace curvalo::fitting {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) noexcept : state_(seed) {}

  std::uint64_t next() noexcept {
    state_ += 0x9e3779b97f4a7c15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

  // Uniform in [0, bound), bound >= 1: draws in the largest multiple of
  // bound below 2^64 only, so every value is equally likely.
  std::uint64_t below(std::uint64_t bound) noexcept {
    const std::uint64_t limit = bound * (std::numeric_limits<std::uint64_t>::max() / bound);
    std::uint64_t v = next();
    while (v >= limit) v = next();
    return v % bound;
  }

 private:
  std::uint64_t state_;
};

}  // namespace curvalo::fitting
