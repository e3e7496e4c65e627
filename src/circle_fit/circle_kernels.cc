// Which variants of the circle kernels this build holds, and which one runs:
// the widest that the processor and its operating system support, chosen
// once. GCC's and Clang's __builtin_cpu_supports also ask the operating
// system (XGETBV) whether it saves the registers a variant uses; on AArch64
// the kernel's hardware capabilities say whether it runs SVE code.
#include "circle_fit/circle_kernels.h"

#include <array>

#if defined(__aarch64__) && defined(CURVALO_SVE_KERNELS)
#include <arm_sve.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace curvalo::circle_fit {

extern const CircleKernels kPortableKernels;
#if defined(__x86_64__)
extern const CircleKernels kSse2Kernels;
extern const CircleKernels kAvx2Kernels;
extern const CircleKernels kAvx512Kernels;
#elif defined(__aarch64__)
extern const CircleKernels kNeonKernels;
#if defined(CURVALO_SVE_KERNELS)
extern const CircleKernels kSve256Kernels;
extern const CircleKernels kSve512Kernels;
#endif
#endif

namespace {
constexpr std::array kBuilt = {
    &kPortableKernels,
#if defined(__x86_64__)
    &kSse2Kernels,
    &kAvx2Kernels,
    &kAvx512Kernels,
#elif defined(__aarch64__)
    &kNeonKernels,
#if defined(CURVALO_SVE_KERNELS)
    &kSve256Kernels,
    &kSve512Kernels,
#endif
#endif
};

#if defined(__aarch64__) && defined(CURVALO_SVE_KERNELS)
// Doubles per SVE vector of this thread. An SVE instruction, in a function
// of its own compiled for SVE, which nothing inlines into code that is not:
// called only once the kernel says the processor has SVE.
__attribute__((target("+sve"))) std::size_t sve_doubles() noexcept { return svcntd(); }
#endif

const CircleKernels& choose() noexcept {
  const CircleKernels* chosen = kBuilt.front();
  for (const CircleKernels* kernels : kBuilt) {
    if (runs_here(*kernels)) chosen = kernels;
  }
  return *chosen;
}
}  // namespace

std::span<const CircleKernels* const> built_circle_kernels() noexcept { return kBuilt; }

bool runs_here(const CircleKernels& kernels) noexcept {
  switch (kernels.needs) {
    case InstructionSet::kBaseline:
      return true;
#if defined(__x86_64__)
    case InstructionSet::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case InstructionSet::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#elif defined(__aarch64__) && defined(CURVALO_SVE_KERNELS)
    case InstructionSet::kSve:
      // Code built for one vector length is wrong at any other.
      return (getauxval(AT_HWCAP) & HWCAP_SVE) != 0 && sve_doubles() == kernels.width;
#endif
    default:
      return false;
  }
}

const CircleKernels& circle_kernels() noexcept {
  static const CircleKernels& chosen = choose();
  return chosen;
}

}  // namespace curvalo::circle_fit
