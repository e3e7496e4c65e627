// The circle kernels in portable C++, two doubles per vector and a scalar
// root per lane: every processor runs them, and the tests hold every other
// variant to their bits.
#include <cmath>

#include "circle_fit/kernel_passes.h"

namespace curvalo::circle_fit {
namespace {
struct Portable {
  static constexpr std::size_t kWidth = 2;
  static Vec<2> sqrt(Vec<2> v) noexcept { return Vec<2>{std::sqrt(v[0]), std::sqrt(v[1])}; }
};
}  // namespace

extern const CircleKernels kPortableKernels =
    circle_kernels_for<Portable>("portable", InstructionSet::kBaseline);
}  // namespace curvalo::circle_fit
