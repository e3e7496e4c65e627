// One pass over the points serves up to four centres, and every lane does
// real work. Centres go in pairs, one per lane, point by point; an odd
// centre (a lone one, or the third) goes two points at a time, one per
// lane. Each centre keeps its own sums from +0.0 in point order: a pair's
// in the two lanes of one accumulator, the odd centre's in a scalar that
// takes its two lanes in turn. Lane-wise IEEE operations round exactly as
// scalar ones do, so every cost has the bits of an evaluation on its own;
// the evaluations share the loads of the points and fill the floating-point
// adder, whose latency bounds an in-order sum. The distances are stored
// between the three passes, one double per point and centre: in
// measurements recomputing their square roots cost more than the stores.
#include "circle_fit/spread_statistic.h"

#include <algorithm>
#include <array>

#include "cancellation/interrupt.h"
#include "circle_fit/lanes.h"
#include "errors/internal_failure.h"

namespace curvalo::circle_fit {
namespace {

// K centres: K / 2 pairs, and one odd centre if K is odd. The distances are
// stored block by block: per point of the block, the pairs' lanes; then the
// odd centre's lanes, which hold the block's two points.
template <std::size_t K>
struct Layout {
  static constexpr std::size_t kPairs = K / 2;
  static constexpr bool kOdd = K % 2 == 1;
  static constexpr std::size_t kBlock = kOdd ? 2 : 1;  // points
};

// One value per centre, in the lanes that carry that centre.
template <std::size_t K>
struct PerCentre {
  std::array<Lanes, Layout<K>::kPairs> pairs;
  Lanes odd;
  // Slot p < kPairs is pair p, slot kPairs the odd centre.
  const Lanes& operator[](std::size_t slot) const noexcept {
    return slot < Layout<K>::kPairs ? pairs[slot] : odd;
  }
};

template <std::size_t K>
struct Sums {
  std::array<Lanes, Layout<K>::kPairs> pairs;
  double odd = 0.0;
  Sums() noexcept { pairs.fill(Lanes::both(0.0)); }
  // The odd centre's two points, first then second.
  void add_odd(Lanes v) noexcept {
    odd += v.first();
    odd += v.second();
  }
  PerCentre<K> means(double count) const noexcept {
    PerCentre<K> result;
    for (std::size_t p = 0; p < Layout<K>::kPairs; ++p) {
      result.pairs[p] = pairs[p] / Lanes::both(count);
    }
    result.odd = Lanes::both(odd / count);
    return result;
  }
};

template <std::size_t K>
PerCentre<K> component(std::span<const Point> centres, std::size_t j) noexcept {
  PerCentre<K> result;
  for (std::size_t p = 0; p < Layout<K>::kPairs; ++p) {
    result.pairs[p] = Lanes::pair(centres[2 * p][j], centres[2 * p + 1][j]);
  }
  result.odd = Lanes::both(centres[K - 1][j]);
  return result;
}

Lanes distance(Lanes x, Lanes y, Lanes cx, Lanes cy) noexcept {
  const Lanes dx = x - cx;
  const Lanes dy = y - cy;
  return sqrt(dx * dx + dy * dy);
}

// Pass 1 over points [begin, end): the distances d, stored from `d` on, and
// added to `sums`. Only the last piece of a pass may end on an odd point.
// Out of line, like sum_stored: the loops keep their sums in registers, as
// they would not inside the loop that counts the work.
template <std::size_t K>
[[gnu::noinline]] void store_distances(Coordinates xs, Coordinates ys, std::size_t begin,
                                       std::size_t end, const PerCentre<K>& cx,
                                       const PerCentre<K>& cy, double* d, Sums<K>& total) noexcept {
  using L = Layout<K>;
  // A local copy: the stores through d could alias the caller's sums, which
  // would then go through memory at every step of the in-order chains.
  Sums<K> sums = total;
  const auto pairs_at = [&](std::size_t i) {
    const Lanes x = Lanes::both(xs[i]);
    const Lanes y = Lanes::both(ys[i]);
    for (std::size_t p = 0; p < L::kPairs; ++p) {
      const Lanes v = distance(x, y, cx.pairs[p], cy.pairs[p]);
      v.store(d);
      d += 2;
      sums.pairs[p] = sums.pairs[p] + v;
    }
  };
  std::size_t i = begin;
  for (; i + L::kBlock <= end; i += L::kBlock) {
    for (std::size_t b = 0; b < L::kBlock; ++b) pairs_at(i + b);
    if constexpr (L::kOdd) {
      const Lanes v =
          distance(Lanes::pair(xs[i], xs[i + 1]), Lanes::pair(ys[i], ys[i + 1]), cx.odd, cy.odd);
      v.store(d);
      d += 2;
      sums.add_odd(v);
    }
  }
  if constexpr (L::kOdd) {
    if (i < end) {  // the last point of an odd count
      pairs_at(i);
      const double v = distance(Lanes::both(xs[i]), Lanes::both(ys[i]), cx.odd, cy.odd).first();
      *d = v;
      sums.odd += v;
    }
  }
  total = sums;
}

// Passes 2 and 3 over `count` points from `d` on: term(d, slot) over the
// stored distances, in the order pass 1 stored them, added to `sums`.
template <std::size_t K, class Term>
[[gnu::noinline]] void sum_stored(const double* d, std::size_t count, Term term,
                                  Sums<K>& total) noexcept {
  using L = Layout<K>;
  Sums<K> sums = total;  // in registers, as in store_distances
  const auto pairs_at = [&] {
    for (std::size_t p = 0; p < L::kPairs; ++p) {
      sums.pairs[p] = sums.pairs[p] + term(Lanes::load(d), p);
      d += 2;
    }
  };
  std::size_t i = 0;
  for (; i + L::kBlock <= count; i += L::kBlock) {
    for (std::size_t b = 0; b < L::kBlock; ++b) pairs_at();
    if constexpr (L::kOdd) {
      sums.add_odd(term(Lanes::load(d), L::kPairs));
      d += 2;
    }
  }
  if constexpr (L::kOdd) {
    if (i < count) {
      pairs_at();
      sums.odd += term(Lanes::both(*d), L::kPairs).first();
    }
  }
  total = sums;
}

// Points per piece of a pass; even, so that the odd centre's two-point
// blocks never straddle two pieces. Each piece counts its work, so a pass
// over millions of points is checked inside, not only between passes.
constexpr std::size_t kPiece = std::size_t{1} << 13;

// Runs `piece(begin, end)` over [0, m) piece by piece, counting one unit of
// work per point and centre.
template <std::size_t K, class Piece>
void in_pieces(std::size_t m, Piece piece) {
  for (std::size_t begin = 0; begin < m; begin += kPiece) {
    const std::size_t end = std::min(m, begin + kPiece);
    piece(begin, end);
    cancellation::note_work((end - begin) * K);
  }
}

// Per point and centre, in this order: the distance d, sum d; then
// s = (d - mean d)^2, sum s; then the sum of (s - mean s)^2, which is the
// statistic. s is recomputed from d, identically, rather than stored: on
// large clouds the stores cost more memory traffic than the arithmetic.
// Point i's K distances start at work + i * K.
template <std::size_t K>
void evaluate(Coordinates xs, Coordinates ys, std::size_t m, std::span<const Point> centres,
              std::span<double> costs, double* work) {
  const double count = static_cast<double>(m);
  const PerCentre<K> cx = component<K>(centres, 0);
  const PerCentre<K> cy = component<K>(centres, 1);
  Sums<K> distances;
  in_pieces<K>(m, [&](std::size_t begin, std::size_t end) {
    store_distances<K>(xs, ys, begin, end, cx, cy, work + begin * K, distances);
  });
  const PerCentre<K> mean_d = distances.means(count);
  Sums<K> squares;
  in_pieces<K>(m, [&](std::size_t begin, std::size_t end) {
    sum_stored<K>(
        work + begin * K, end - begin,
        [&](Lanes d, std::size_t slot) {
          const Lanes delta = d - mean_d[slot];
          return delta * delta;
        },
        squares);
  });
  const PerCentre<K> mean_s = squares.means(count);
  Sums<K> result;
  in_pieces<K>(m, [&](std::size_t begin, std::size_t end) {
    sum_stored<K>(
        work + begin * K, end - begin,
        [&](Lanes d, std::size_t slot) {
          const Lanes delta = d - mean_d[slot];
          const Lanes deviation = delta * delta - mean_s[slot];
          return deviation * deviation;
        },
        result);
  });
  for (std::size_t p = 0; p < Layout<K>::kPairs; ++p) {
    costs[2 * p] = result.pairs[p].first();
    costs[2 * p + 1] = result.pairs[p].second();
  }
  if constexpr (Layout<K>::kOdd) costs[K - 1] = result.odd;
}

}  // namespace

void spread_statistics(Coordinates xs, Coordinates ys, std::span<const Point> centres,
                       std::span<double> costs, std::span<double> work) {
  const std::size_t m = std::min(xs.size(), ys.size());
  if (centres.size() > kFusedCentres || costs.size() < centres.size()) {
    errors::fail_index(kFusedCentres, centres.size());
  }
  // Every evaluation of every fit passes here: the one place where long fits
  // count their work towards the next check (a unit per point, centre and
  // pass, counted inside the passes, and one per centre here so that runs
  // on no points are checked too).
  cancellation::note_work(centres.size());
  if (centres.empty()) return;
  if (m == 0) {
    std::fill_n(costs.begin(), centres.size(), 0.0);
    return;
  }
  if (work.size() / centres.size() < m) errors::fail_index(work.size(), m * centres.size());
  switch (centres.size()) {
    case 1:
      return evaluate<1>(xs, ys, m, centres, costs, work.data());
    case 2:
      return evaluate<2>(xs, ys, m, centres, costs, work.data());
    case 3:
      return evaluate<3>(xs, ys, m, centres, costs, work.data());
    default:
      return evaluate<4>(xs, ys, m, centres, costs, work.data());
  }
}

}  // namespace curvalo::circle_fit
