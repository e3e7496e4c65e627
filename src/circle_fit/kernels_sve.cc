// The circle kernels for SVE at one vector length: CMake compiles this file
// once per length it builds (-msve-vector-bits=256, =512), and each object
// is chosen only on a processor whose vectors have exactly that length.
//
// Fixed-length code rather than length-agnostic code: the lane layouts of
// kernel_passes.h are fixed at compile time, and a build per length keeps
// them, and so the order of every sum, those the other variants share,
// where length-agnostic code would need the layouts rebuilt at run time.
// GCC lowers the kernels' vector types to SVE at the fixed length, under
// predicates of that length. -ffp-contract=off keeps fmul and fadd from
// fusing into fmla or fmad; the test of the machine code checks it.
#if defined(__aarch64__) && defined(__ARM_FEATURE_SVE_BITS)
#include <arm_sve.h>

#include "circle_fit/kernel_passes.h"

namespace curvalo::circle_fit {
namespace {
// SVE's own vector type at the length of this build: the kernels' vectors
// convert to it and back in place, for the root as one instruction.
typedef svfloat64_t Fixed __attribute__((arm_sve_vector_bits(__ARM_FEATURE_SVE_BITS)));

struct Sve {
  static constexpr std::size_t kWidth = __ARM_FEATURE_SVE_BITS / 64;
  static Vec<kWidth> sqrt(Vec<kWidth> v) noexcept { return svsqrt_x(svptrue_b64(), Fixed(v)); }
};
}  // namespace

#if __ARM_FEATURE_SVE_BITS == 256
extern const CircleKernels kSve256Kernels = circle_kernels_for<Sve>("sve256", InstructionSet::kSve);
#elif __ARM_FEATURE_SVE_BITS == 512
extern const CircleKernels kSve512Kernels = circle_kernels_for<Sve>("sve512", InstructionSet::kSve);
#else
#error "the SVE kernels are built at 256 and 512 bits"
#endif
}  // namespace curvalo::circle_fit
#endif
