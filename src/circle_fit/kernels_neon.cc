// The circle kernels for NEON, two doubles per vector: the AArch64
// baseline. -ffp-contract=off keeps vmulq and vaddq from fusing into fmla.
#if defined(__aarch64__)
#include <arm_neon.h>

#include "circle_fit/kernel_passes.h"

namespace curvalo::circle_fit {
namespace {
struct Neon {
  static constexpr std::size_t kWidth = 2;
  static Vec<2> sqrt(Vec<2> v) noexcept { return vsqrtq_f64(v); }
};
}  // namespace

extern const CircleKernels kNeonKernels =
    circle_kernels_for<Neon>("neon", InstructionSet::kBaseline);
}  // namespace curvalo::circle_fit
#endif
