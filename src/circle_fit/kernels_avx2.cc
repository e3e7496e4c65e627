// The circle kernels for AVX2, four doubles per vector. Compiled with
// -mavx2 and without -mfma: no fused multiply-add can be emitted.
#if defined(__x86_64__)
#include <immintrin.h>

#include "circle_fit/kernel_passes.h"

namespace curvalo::circle_fit {
namespace {
struct Avx2 {
  static constexpr std::size_t kWidth = 4;
  static Vec<4> sqrt(Vec<4> v) noexcept { return _mm256_sqrt_pd(v); }
};
}  // namespace

extern const CircleKernels kAvx2Kernels = circle_kernels_for<Avx2>("avx2", InstructionSet::kAvx2);
}  // namespace curvalo::circle_fit
#endif
