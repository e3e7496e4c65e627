// The per-point kernels written once for every vector width; each variant's
// file (kernels_*.cc) includes this with its own instruction set and gives
// the width and the packed square root. Only those files include it.
//
// The spread statistic about K centres. The centres go in groups of 1, 2
// or 4 (K = 3 as 2 + 1; K = 4 as 2 + 2 when a vector holds two doubles),
// and a group of G centres fills a vector of W lanes with W / G points:
// lane l holds point l / G about the group's centre l % G. So every root
// instruction is full, whatever K is. Each group keeps its sums in a
// vector of G lanes, one chain per centre, and adds the vector's points to
// it in index order: one addition advances all the group's chains, and the
// groups' chains run side by side. Lane-wise IEEE operations round as
// scalar ones do, and the packed root is correctly rounded like the scalar
// one, so every sum has the bits of three plain scalar loops.
//
// The distances are stored block by block: a block is the points that
// fill one vector of the group with the most points per vector; within
// it, group by group, vector by vector.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "circle_fit/circle_kernels.h"

namespace curvalo::circle_fit {
// Everything below has internal linkage: each variant's file compiles it
// for its own instruction set, and a definition the linker shared between
// two of them could run an AVX-512 instruction on a processor without it.
namespace {

template <std::size_t N>
struct VecOf;
template <>
struct VecOf<1> {
  using type = double;
};
template <>
struct VecOf<2> {
  typedef double type __attribute__((vector_size(16)));
};
template <>
struct VecOf<4> {
  typedef double type __attribute__((vector_size(32)));
};
template <>
struct VecOf<8> {
  typedef double type __attribute__((vector_size(64)));
};
// N doubles in one register (a plain double for N = 1); +, -, * and / are
// the IEEE operations lane by lane.
template <std::size_t N>
using Vec = typename VecOf<N>::type;

template <std::size_t N>
Vec<N> load(const double* p) noexcept {
  Vec<N> v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <std::size_t N>
void store(double* p, Vec<N> v) noexcept {
  __builtin_memcpy(p, &v, sizeof v);
}

// Lanes [P * G, P * G + G) of v.
template <std::size_t W, std::size_t G, std::size_t P, std::size_t... I>
Vec<G> part(Vec<W> v, std::index_sequence<I...>) noexcept {
  if constexpr (G == W) {
    return v;
  } else if constexpr (G == 1) {
    return v[P];
  } else {
    return __builtin_shufflevector(v, v, (P * G + I)...);
  }
}

// x in every lane.
template <std::size_t W, std::size_t... L>
Vec<W> splat(double x, std::index_sequence<L...>) noexcept {
  return Vec<W>{((void)L, x)...};
}
template <std::size_t W>
Vec<W> splat(double x) noexcept {
  return splat<W>(x, std::make_index_sequence<W>());
}

// Each of the P values of v repeated G times: W = P * G lanes.
template <std::size_t P, std::size_t G, std::size_t... L>
Vec<P * G> repeat(Vec<P> v, std::index_sequence<L...>) noexcept {
  if constexpr (G == 1) {
    return v;
  } else if constexpr (P == 1) {
    return splat<G>(v);
  } else {
    return __builtin_shufflevector(v, v, (L / G)...);
  }
}

// The points, read with their strides, or one after another (kUnit).
template <bool kUnit>
struct Points {
  const double* xs;
  std::ptrdiff_t x_stride;
  const double* ys;
  std::ptrdiff_t y_stride;

  template <std::size_t P>
  static Vec<P> read(const double* values, std::ptrdiff_t stride, std::size_t i) noexcept {
    if constexpr (kUnit) {
      return load<P>(values + i);
    } else {
      Vec<P> v{};
      if constexpr (P == 1) {
        v = values[static_cast<std::ptrdiff_t>(i) * stride];
      } else {
        for (std::size_t p = 0; p < P; ++p) {
          v[p] = values[static_cast<std::ptrdiff_t>(i + p) * stride];
        }
      }
      return v;
    }
  }
  template <std::size_t P>
  Vec<P> x(std::size_t i) const noexcept {
    return read<P>(xs, x_stride, i);
  }
  template <std::size_t P>
  Vec<P> y(std::size_t i) const noexcept {
    return read<P>(ys, y_stride, i);
  }
};

// G centres from centre First on, in a variant of width W; B points per
// block.
template <class Isa, std::size_t G, std::size_t First, std::size_t B>
struct Group {
  static constexpr std::size_t W = Isa::kWidth;
  static constexpr std::size_t P = W / G;  // points per vector
  static constexpr std::size_t kVectors = B / P;
  using Wide = Vec<W>;

  Vec<G> sum;

  void take_sums(const double* sums) noexcept { sum = load<G>(sums + First); }
  void give_sums(double* sums) const noexcept { store<G>(sums + First, sum); }

  // Lane l: per_centre[First + l % G].
  static Wide spread(const double* per_centre) noexcept {
    Wide v{};
    for (std::size_t l = 0; l < W; ++l) v[l] = per_centre[First + l % G];
    return v;
  }

  // Adds v's points to the sums, in order; of a block's last vector only
  // the first `valid` (kFull: all of them).
  template <bool kFull>
  void add(Wide v, std::size_t valid) noexcept {
    [&]<std::size_t... Q>(std::index_sequence<Q...>) {
      ((kFull || Q < valid ? (void)(sum = sum + part<W, G, Q>(v, std::make_index_sequence<G>()))
                           : (void)0),
       ...);
    }(std::make_index_sequence<P>());
  }

  // Pass 1 over a block from point i, `valid` points of which count.
  template <bool kFull, bool kUnit>
  void distances(const Points<kUnit>& points, std::size_t i, std::size_t valid, Wide cx, Wide cy,
                 double*& d) noexcept {
    for (std::size_t j = 0; j < kVectors; ++j) {
      const std::size_t first = i + j * P;
      const Wide x = repeat<P, G>(points.template x<P>(first), std::make_index_sequence<W>());
      const Wide y = repeat<P, G>(points.template y<P>(first), std::make_index_sequence<W>());
      const Wide dx = x - cx;
      const Wide dy = y - cy;
      const Wide r = Isa::sqrt(dx * dx + dy * dy);
      store<W>(d, r);
      d += W;
      add<kFull>(r, valid > j * P ? valid - j * P : 0);
    }
  }

  // Passes 2 and 3 over a block: term(d) of the stored distances.
  template <bool kFull, class Term>
  void terms(const double*& d, std::size_t valid, Term term) noexcept {
    for (std::size_t j = 0; j < kVectors; ++j) {
      add<kFull>(term(load<W>(d)), valid > j * P ? valid - j * P : 0);
      d += W;
    }
  }
};

// The groups of K centres at width W: sizes G0 and G1 (0: none).
template <std::size_t K, std::size_t W>
struct Split {
  static constexpr std::size_t kLargest = W < 4 ? W : 4;
  static constexpr std::size_t G0 = K == 3 ? 2 : (K < kLargest ? K : kLargest);
  static constexpr std::size_t G1 = K - G0;
  static constexpr std::size_t kBlock = W / (G1 != 0 ? G1 : G0);
};

template <class Isa, std::size_t K>
struct Statistic {
  static constexpr std::size_t W = Isa::kWidth;
  using S = Split<K, W>;
  static constexpr std::size_t B = S::kBlock;
  static_assert(B <= kStatisticBlock && S::G1 <= S::G0);
  using Wide = Vec<W>;
  using First = Group<Isa, S::G0, 0, B>;
  static constexpr bool kTwo = S::G1 != 0;
  // One group only (K = 1, 2, or 4 at W >= 4): Second names First, unused.
  using Second = std::conditional_t<kTwo, Group<Isa, (kTwo ? S::G1 : S::G0), S::G0, B>, First>;

  struct State {
    First g0;
    Second g1;
    void take(const double* sums) noexcept {
      g0.take_sums(sums);
      if constexpr (kTwo) g1.take_sums(sums);
    }
    void give(double* sums) const noexcept {
      g0.give_sums(sums);
      if constexpr (kTwo) g1.give_sums(sums);
    }
  };

  template <bool kUnit>
  static void distances_of(const Points<kUnit>& points, std::size_t begin, std::size_t end,
                           const double* cx, const double* cy, double* d, double* sums) noexcept {
    State s;
    s.take(sums);
    const Wide cx0 = First::spread(cx), cy0 = First::spread(cy);
    const Wide cx1 = Second::spread(cx), cy1 = Second::spread(cy);
    std::size_t i = begin;
    for (; i + B <= end; i += B) {
      s.g0.template distances<true>(points, i, B, cx0, cy0, d);
      if constexpr (kTwo) s.g1.template distances<true>(points, i, B, cx1, cy1, d);
    }
    if (i < end) {
      // The last block, padded with copies of the last point.
      double tx[B], ty[B];
      for (std::size_t b = 0; b < B; ++b) {
        const std::size_t at = i + b < end ? i + b : end - 1;
        tx[b] = points.template x<1>(at);
        ty[b] = points.template y<1>(at);
      }
      const Points<true> tail{tx, 1, ty, 1};
      s.g0.template distances<false>(tail, 0, end - i, cx0, cy0, d);
      if constexpr (kTwo) s.g1.template distances<false>(tail, 0, end - i, cx1, cy1, d);
    }
    s.give(sums);
  }

  static void distances(const double* xs, std::ptrdiff_t x_stride, const double* ys,
                        std::ptrdiff_t y_stride, std::size_t begin, std::size_t end,
                        const double* cx, const double* cy, double* d, double* sums) noexcept {
    if (x_stride == 1 && y_stride == 1) {
      distances_of(Points<true>{xs, 1, ys, 1}, begin, end, cx, cy, d, sums);
    } else {
      distances_of(Points<false>{xs, x_stride, ys, y_stride}, begin, end, cx, cy, d, sums);
    }
  }

  // Passes 2 and 3: make_term(group's patterns) gives each group its term.
  template <class MakeTerm>
  static void sum_terms(const double* d, std::size_t count, double* sums,
                        MakeTerm make_term) noexcept {
    State s;
    s.take(sums);
    const auto t0 = make_term.template operator()<First>();
    const auto t1 = make_term.template operator()<Second>();
    std::size_t i = 0;
    for (; i + B <= count; i += B) {
      s.g0.template terms<true>(d, B, t0);
      if constexpr (kTwo) s.g1.template terms<true>(d, B, t1);
    }
    if (i < count) {
      s.g0.template terms<false>(d, count - i, t0);
      if constexpr (kTwo) s.g1.template terms<false>(d, count - i, t1);
    }
    s.give(sums);
  }

  static void squares(const double* d, std::size_t count, const double* mean_d,
                      double* sums) noexcept {
    sum_terms(d, count, sums, [&]<class G>() {
      const Wide md = G::spread(mean_d);
      return [md](Wide v) {
        const Wide delta = v - md;
        return delta * delta;
      };
    });
  }

  static void deviations(const double* d, std::size_t count, const double* mean_d,
                         const double* mean_s, double* sums) noexcept {
    sum_terms(d, count, sums, [&]<class G>() {
      const Wide md = G::spread(mean_d);
      const Wide ms = G::spread(mean_s);
      return [md, ms](Wide v) {
        const Wide delta = v - md;
        const Wide deviation = delta * delta - ms;
        return deviation * deviation;
      };
    });
  }

  static constexpr StatisticPasses passes() noexcept { return {distances, squares, deviations}; }
};

// Taubin's fill: lane-wise centring and squares, z's sum in index order.
template <class Isa>
double centre(double* xc, double* yc, double* z, std::size_t start, std::size_t end, double mx,
              double my, double z_sum) noexcept {
  constexpr std::size_t W = Isa::kWidth;
  using Wide = Vec<W>;
  const Wide wmx = splat<W>(mx), wmy = splat<W>(my);
  std::size_t i = start;
  for (; i + W <= end; i += W) {
    const Wide x = load<W>(xc + i) - wmx;
    const Wide y = load<W>(yc + i) - wmy;
    const Wide r = x * x + y * y;
    store<W>(xc + i, x);
    store<W>(yc + i, y);
    store<W>(z + i, r);
    for (std::size_t l = 0; l < W; ++l) z_sum += r[l];
  }
  for (; i < end; ++i) {
    xc[i] = xc[i] - mx;
    yc[i] = yc[i] - my;
    z[i] = xc[i] * xc[i] + yc[i] * yc[i];
    z_sum += z[i];
  }
  return z_sum;
}

template <class Isa>
void scale(double* z, std::size_t start, std::size_t end, double mz, double s) noexcept {
  constexpr std::size_t W = Isa::kWidth;
  using Wide = Vec<W>;
  const Wide wmz = splat<W>(mz), ws = splat<W>(s);
  std::size_t i = start;
  for (; i + W <= end; i += W) store<W>(z + i, (load<W>(z + i) - wmz) / ws);
  for (; i < end; ++i) z[i] = (z[i] - mz) / s;
}

template <class Isa>
void square_roots(const double* in, double* out, std::size_t count) noexcept {
  constexpr std::size_t W = Isa::kWidth;
  std::size_t i = 0;
  for (; i + W <= count; i += W) store<W>(out + i, Isa::sqrt(load<W>(in + i)));
  if (i < count) {
    double t[W] = {};
    for (std::size_t l = 0; i + l < count; ++l) t[l] = in[i + l];
    store<W>(t, Isa::sqrt(load<W>(t)));
    for (std::size_t l = 0; i + l < count; ++l) out[i + l] = t[l];
  }
}

template <class Isa>
constexpr CircleKernels circle_kernels_for(const char* name, InstructionSet needs) noexcept {
  return {name,
          needs,
          Isa::kWidth,
          {Statistic<Isa, 1>::passes(), Statistic<Isa, 2>::passes(), Statistic<Isa, 3>::passes(),
           Statistic<Isa, 4>::passes()},
          centre<Isa>,
          scale<Isa>,
          square_roots<Isa>};
}

}  // namespace
}  // namespace curvalo::circle_fit
