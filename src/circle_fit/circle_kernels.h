// The per-point kernels of the circle fits, built once per instruction set
// (SSE2, AVX2 and AVX-512 on x86-64; NEON, and SVE at 256 and 512 bits,
// on AArch64; a portable build elsewhere) and chosen once, at first use,
// by what the processor reports.
// Every variant does the same IEEE operations in the same order, so every
// variant gives the same bits; they differ only in how many lanes one
// instruction fills.
#pragma once

#include <cstddef>
#include <span>

namespace curvalo::circle_fit {

// The passes of the spread statistic about K = 1 to 4 centres over the
// points [begin, end) of a piece. `sums` holds the K running sums in centre
// order, added to in index order; `d` the piece's distances, in a layout
// of the variant's own, which the later passes read as the first one wrote
// it. A piece that ends on a point count that is not a multiple of
// kStatisticBlock writes the rest of its last block too (copies of its
// last point), so `d` has room for whole blocks.
struct StatisticPasses {
  // The distances about (cx[k], cy[k]), stored and summed.
  void (*distances)(const double* xs, std::ptrdiff_t x_stride, const double* ys,
                    std::ptrdiff_t y_stride, std::size_t begin, std::size_t end, const double* cx,
                    const double* cy, double* d, double* sums);
  // The sums of s = (d - mean_d[k])^2 over `count` points.
  void (*squares)(const double* d, std::size_t count, const double* mean_d, double* sums);
  // The sums of (s - mean_s[k])^2 over `count` points.
  void (*deviations)(const double* d, std::size_t count, const double* mean_d, const double* mean_s,
                     double* sums);
};

// What a variant needs of the processor. kSve: SVE, with vectors of exactly
// the variant's width (the length its code was compiled for).
enum class InstructionSet { kBaseline, kAvx2, kAvx512, kSve };

struct CircleKernels {
  const char* name;
  InstructionSet needs;
  std::size_t width;             // doubles per vector
  StatisticPasses statistic[4];  // [K - 1]
  // Taubin's fill over [start, end): xc -= mx and yc -= my in place,
  // z = xc^2 + yc^2, and z's sum in index order, from z_sum on.
  double (*centre)(double* xc, double* yc, double* z, std::size_t start, std::size_t end, double mx,
                   double my, double z_sum);
  // z = (z - mz) / scale over [start, end).
  void (*scale)(double* z, std::size_t start, std::size_t end, double mz, double scale);
  // out[i] = sqrt(in[i]) for i < count, at the variant's width: what the
  // benchmark's floor measures, and the tests' check of the roots.
  void (*square_roots)(const double* in, double* out, std::size_t count);
};

// Points per block of the distance layout, at most, in any variant.
inline constexpr std::size_t kStatisticBlock = 8;

// Every variant built for this processor architecture, widest last; some
// may need more than this processor has (runs_here).
std::span<const CircleKernels* const> built_circle_kernels() noexcept;

// Whether this processor and its operating system run `kernels`.
bool runs_here(const CircleKernels& kernels) noexcept;

// The portable kernels at the width of AVX-512, which every processor
// runs: for the tests, which so check the eight-lane layouts anywhere.
const CircleKernels& portable_kernels_of_eight_lanes() noexcept;

// The widest variant that runs here, chosen on the first call.
const CircleKernels& circle_kernels() noexcept;

}  // namespace curvalo::circle_fit
