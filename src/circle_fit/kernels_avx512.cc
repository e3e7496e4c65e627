// The circle kernels for AVX-512, eight doubles per vector. -mavx512f
// brings fused multiply-add instructions with it; -ffp-contract=off keeps
// the compiler from using them (a C++ test disassembles the kernels).
#if defined(__x86_64__)
#include <immintrin.h>

#include "circle_fit/kernel_passes.h"

namespace curvalo::circle_fit {
namespace {
struct Avx512 {
  static constexpr std::size_t kWidth = 8;
  // Every lane selected: the masked form, because GCC 12 warns of the
  // undefined source that _mm512_sqrt_pd passes.
  static Vec<8> sqrt(Vec<8> v) noexcept { return _mm512_mask_sqrt_pd(v, 0xff, v); }
};
}  // namespace

extern const CircleKernels kAvx512Kernels =
    circle_kernels_for<Avx512>("avx512", InstructionSet::kAvx512);
}  // namespace curvalo::circle_fit
#endif
