// The spread statistic about up to four centres in one pass: the three
// passes of the chosen kernels (circle_kernels.h), run piece by piece so
// that long passes count their work, and the means between them. The
// distances are stored between the passes, one double per point and
// centre: in measurements recomputing their square roots cost more than the
// stores. s = (d - mean d)^2 is recomputed from d, identically, rather than
// stored: on large clouds the stores cost more memory traffic than the
// arithmetic.
#include "circle_fit/spread_statistic.h"

#include <algorithm>
#include <array>

#include "cancellation/interrupt.h"
#include "cancellation/pieces.h"
#include "errors/internal_failure.h"

namespace curvalo::circle_fit {
namespace {

// A pass goes piece by piece (cancellation::in_pieces), one unit of work
// per point and centre; no piece splits a block of any variant.
static_assert(cancellation::kPieceItems % kStatisticBlock == 0);

using PerCentre = std::array<double, kFusedCentres>;

PerCentre means(const PerCentre& sums, std::size_t k, double count) noexcept {
  PerCentre result{};
  for (std::size_t j = 0; j < k; ++j) result[j] = sums[j] / count;
  return result;
}

// Per point and centre, in this order: the distance d, sum d; then
// s = (d - mean d)^2, sum s; then the sum of (s - mean s)^2, which is the
// statistic. Point i's distances start at work + i * k.
void evaluate(const StatisticPasses& passes, Coordinates xs, Coordinates ys, std::size_t m,
              std::span<const Point> centres, std::span<double> costs, double* work) {
  const std::size_t k = centres.size();
  const double count = static_cast<double>(m);
  PerCentre cx{}, cy{};
  for (std::size_t j = 0; j < k; ++j) cx[j] = centres[j][0], cy[j] = centres[j][1];
  PerCentre distances{};
  cancellation::in_pieces(0, m, k, [&](std::size_t begin, std::size_t end) {
    passes.distances(xs.data(), xs.stride(), ys.data(), ys.stride(), begin, end, cx.data(),
                     cy.data(), work + begin * k, distances.data());
  });
  const PerCentre mean_d = means(distances, k, count);
  PerCentre squares{};
  cancellation::in_pieces(0, m, k, [&](std::size_t begin, std::size_t end) {
    passes.squares(work + begin * k, end - begin, mean_d.data(), squares.data());
  });
  const PerCentre mean_s = means(squares, k, count);
  PerCentre result{};
  cancellation::in_pieces(0, m, k, [&](std::size_t begin, std::size_t end) {
    passes.deviations(work + begin * k, end - begin, mean_d.data(), mean_s.data(), result.data());
  });
  std::copy_n(result.begin(), k, costs.begin());
}

}  // namespace

void spread_statistics(const CircleKernels& kernels, Coordinates xs, Coordinates ys,
                       std::span<const Point> centres, std::span<double> costs,
                       std::span<double> work) {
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
  const std::size_t needed = statistic_work_size(m, centres.size());
  if (work.size() < needed) errors::fail_index(work.size(), needed);
  evaluate(kernels.statistic[centres.size() - 1], xs, ys, m, centres, costs, work.data());
}

void spread_statistics(Coordinates xs, Coordinates ys, std::span<const Point> centres,
                       std::span<double> costs, std::span<double> work) {
  spread_statistics(circle_kernels(), xs, ys, centres, costs, work);
}

}  // namespace curvalo::circle_fit
