// Two doubles side by side, for the centroid's two sums: SSE2 where the
// target has it, NEON on AArch64, plain scalars elsewhere. (The per-point
// kernels have variants of their own: circle_kernels.h.)
//
// Every operation is the IEEE operation lane by lane, rounded as its scalar
// form is, so a value computed in either lane has the bits of the same
// expression in scalar code.
#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace curvalo::circle_fit {

#if defined(__SSE2__)
struct Lanes {
  __m128d v;
  static Lanes load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
  static Lanes both(double x) noexcept { return {_mm_set1_pd(x)}; }
  static Lanes pair(double first, double second) noexcept { return {_mm_set_pd(second, first)}; }
  void store(double* p) const noexcept { _mm_storeu_pd(p, v); }
  double first() const noexcept { return _mm_cvtsd_f64(v); }
  double second() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
  friend Lanes operator+(Lanes a, Lanes b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
  friend Lanes operator-(Lanes a, Lanes b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
  friend Lanes operator*(Lanes a, Lanes b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
  friend Lanes operator/(Lanes a, Lanes b) noexcept { return {_mm_div_pd(a.v, b.v)}; }
  friend Lanes sqrt(Lanes a) noexcept { return {_mm_sqrt_pd(a.v)}; }
};
#elif defined(__aarch64__) && defined(__ARM_NEON)
// vmulq_f64 and vaddq_f64 stay two roundings: -ffp-contract=off keeps GCC
// and Clang from fusing them into fmla, as it does for scalar code.
struct Lanes {
  float64x2_t v;
  static Lanes load(const double* p) noexcept { return {vld1q_f64(p)}; }
  static Lanes both(double x) noexcept { return {vdupq_n_f64(x)}; }
  static Lanes pair(double first, double second) noexcept {
    return {vcombine_f64(vdup_n_f64(first), vdup_n_f64(second))};
  }
  void store(double* p) const noexcept { vst1q_f64(p, v); }
  double first() const noexcept { return vgetq_lane_f64(v, 0); }
  double second() const noexcept { return vgetq_lane_f64(v, 1); }
  friend Lanes operator+(Lanes a, Lanes b) noexcept { return {vaddq_f64(a.v, b.v)}; }
  friend Lanes operator-(Lanes a, Lanes b) noexcept { return {vsubq_f64(a.v, b.v)}; }
  friend Lanes operator*(Lanes a, Lanes b) noexcept { return {vmulq_f64(a.v, b.v)}; }
  friend Lanes operator/(Lanes a, Lanes b) noexcept { return {vdivq_f64(a.v, b.v)}; }
  friend Lanes sqrt(Lanes a) noexcept { return {vsqrtq_f64(a.v)}; }
};
#else
struct Lanes {
  double a, b;
  static Lanes load(const double* p) noexcept { return {p[0], p[1]}; }
  static Lanes both(double x) noexcept { return {x, x}; }
  static Lanes pair(double first, double second) noexcept { return {first, second}; }
  void store(double* p) const noexcept { p[0] = a, p[1] = b; }
  double first() const noexcept { return a; }
  double second() const noexcept { return b; }
  friend Lanes operator+(Lanes x, Lanes y) noexcept { return {x.a + y.a, x.b + y.b}; }
  friend Lanes operator-(Lanes x, Lanes y) noexcept { return {x.a - y.a, x.b - y.b}; }
  friend Lanes operator*(Lanes x, Lanes y) noexcept { return {x.a * y.a, x.b * y.b}; }
  friend Lanes operator/(Lanes x, Lanes y) noexcept { return {x.a / y.a, x.b / y.b}; }
  friend Lanes sqrt(Lanes x) noexcept { return {std::sqrt(x.a), std::sqrt(x.b)}; }
};
#endif

}  // namespace curvalo::circle_fit
