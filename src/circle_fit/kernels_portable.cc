// The circle kernels in portable C++, with a scalar root per lane: two
// doubles per vector, which every processor runs, and eight, which the
// tests run to check the layouts of the AVX-512 variant on any processor.
#include <cmath>

// Wide vectors by value, in functions of this file only: GCC warns that
// their calling convention changes with AVX and AVX-512, which cannot
// matter here (and must come before the code it warns on).
#pragma GCC diagnostic ignored "-Wpsabi"

#include "circle_fit/kernel_passes.h"

namespace curvalo::circle_fit {
namespace {
template <std::size_t W>
struct Portable {
  static constexpr std::size_t kWidth = W;
  static Vec<W> sqrt(Vec<W> v) noexcept {
    for (std::size_t l = 0; l < W; ++l) v[l] = std::sqrt(v[l]);
    return v;
  }
};
}  // namespace

extern const CircleKernels kPortableKernels =
    circle_kernels_for<Portable<2>>("portable", InstructionSet::kBaseline);

const CircleKernels& portable_kernels_of_eight_lanes() noexcept {
  static constexpr CircleKernels kEight =
      circle_kernels_for<Portable<8>>("portable, 8 lanes", InstructionSet::kBaseline);
  return kEight;
}
}  // namespace curvalo::circle_fit
