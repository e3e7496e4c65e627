// The circle kernels for SSE2, two doubles per vector: the x86-64 baseline.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "circle_fit/kernel_passes.h"

namespace curvalo::circle_fit {
namespace {
struct Sse2 {
  static constexpr std::size_t kWidth = 2;
  static Vec<2> sqrt(Vec<2> v) noexcept { return _mm_sqrt_pd(v); }
};
}  // namespace

extern const CircleKernels kSse2Kernels =
    circle_kernels_for<Sse2>("sse2", InstructionSet::kBaseline);
}  // namespace curvalo::circle_fit
#endif
