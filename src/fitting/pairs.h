// Two points at a time: a pair of doubles in one SSE2 or NEON register
// (GCC's and Clang's vector extension), for the loops that bound the time of
// the fits. Every operation on a pair is the IEEE operation on each of its
// lanes, so a pair gives the bits of the two scalar computations.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "cancellation/pieces.h"
#include "fitting/cloud.h"

namespace curvalo::fitting {

using Pair = double __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline double root(double v) { return std::sqrt(v); }
inline Pair root(Pair v) { return Pair{std::sqrt(v[0]), std::sqrt(v[1])}; }

// 1 / v, or 0 where v is 0.
inline double inverse_or_zero(double v) { return v > 0.0 ? 1.0 / v : 0.0; }
inline Pair inverse_or_zero(Pair v) {
  return Pair{v[0] > 0.0 ? 1.0 / v[0] : 0.0, v[1] > 0.0 ? 1.0 / v[1] : 0.0};
}

inline double positive_part(double v) { return v > 0.0 ? v : 0.0; }
inline Pair positive_part(Pair v) { return Pair{v[0] > 0.0 ? v[0] : 0.0, v[1] > 0.0 ? v[1] : 0.0}; }

// K sums of one kind of value (double, or Pair for two lanes at once).
template <std::size_t K>
struct SumsOf {
  template <class T>
  struct Type {
    std::array<T, K> v{};
    void add(const Type& o) {
      for (std::size_t k = 0; k < K; ++k) v[k] += o.v[k];
    }
    static Type<double> lane(const Type<Pair>& s, int lane_index) {
      Type<double> out;
      for (std::size_t k = 0; k < K; ++k) out.v[k] = s.v[k][lane_index];
      return out;
    }
  };
};

// Runs body(sums, x, y, w) over the points of `cloud`, on pairs of points
// where there are two and on single doubles for the last point when their
// number is odd. Point i goes to lane i mod 2; each lane sums its points in
// order; the result is lane 0 + lane 1. body gets the K sums as an array to
// add to (of Pair or of double). The order is fixed, so every machine gets
// the same bits.
template <std::size_t K, class Body>
std::array<double, K> accumulate_pairs(const Cloud& cloud, Body&& body) {
  using Sums1 = typename SumsOf<K>::template Type<double>;
  using Sums2 = typename SumsOf<K>::template Type<Pair>;
  // A piece starts on an even point, so only the last can be single.
  static_assert(cancellation::kPieceItems % 2 == 0);
  const std::size_t n = cloud.size();
  const double* x = cloud.x.data();
  const double* y = cloud.y.data();
  const double* w = cloud.w.empty() ? nullptr : cloud.w.data();
  Sums2 pairs{};
  Sums1 last{};
  // Unit weights are not stored (Cloud::weight): the loop runs with the
  // constant 1.0, which gives the bits of stored ones.
  const auto run = [&](auto weight_pair, auto weight_one) {
    cancellation::in_pieces(0, n, 1, [&](std::size_t begin, std::size_t end) {
      Sums2 local = pairs;
      std::size_t i = begin;
      for (; i + 2 <= end; i += 2)
        body(local.v, load_pair(x + i), load_pair(y + i), weight_pair(i));
      if (i < end) body(last.v, x[i], y[i], weight_one(i));
      pairs = local;
    });
  };
  if (w == nullptr)
    run([](std::size_t) { return Pair{1.0, 1.0}; }, [](std::size_t) { return 1.0; });
  else
    run([w](std::size_t i) { return load_pair(w + i); }, [w](std::size_t i) { return w[i]; });
  Sums1 lane0 = Sums2::lane(pairs, 0);
  lane0.add(last);  // the last point of lane 0, added after the others
  lane0.add(Sums2::lane(pairs, 1));
  return lane0.v;
}

}  // namespace curvalo::fitting
