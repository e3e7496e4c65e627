// Golden-section search.
//
// J. Kiefer, "Sequential minimax search for a maximum", Proc. Amer. Math.
// Soc. 4 (1953) 502-506; the form with four abscissae is that of W. H. Press
// et al., Numerical Recipes, 3rd ed., section 10.2 ("golden section search").
//
// Variables: x0 < x1 < x2 < x3 are the bracket ends (x0, x3) and the two
// interior points (x1, x2); f1 and f2 are the costs at x1 and x2. kG1 is the
// golden ratio conjugate R = (sqrt(5) - 1) / 2, kG2 its complement C = 1 - R.
// Each iteration drops the end beyond the worse interior point and places one
// new point at the golden section of the remaining larger part, so the
// bracket shrinks by R per iteration with one new evaluation.
#include "optim/golden_section.h"

#include <cmath>
#include <limits>
#include <string>

#include "cancellation/interrupt.h"
#include "optim/best_point.h"

namespace curvalo::optim {
namespace {

constexpr double kG1 = 0.6180339887498949;
constexpr double kG2 = 0.3819660112501051;

errors::Unexpected<errors::OptimError> invalid_parameter(std::string text) {
  return errors::unexpected(errors::OptimError::invalid_parameter(std::move(text)));
}

struct Best {
  double param = std::numeric_limits<double>::quiet_NaN();
  double cost = std::numeric_limits<double>::infinity();

  void offer(double at, double value) {
    if (replaces_best(value, cost)) {
      param = at;
      cost = value;
    }
  }
};

}  // namespace

errors::Expected<GoldenSectionResult, errors::OptimError> golden_section_search(
    const std::function<double(double)>& cost, const GoldenSectionSettings& settings) {
  const double lo = settings.lower;
  const double hi = settings.upper;
  const double e = settings.start;
  const double tolerance = settings.tolerance;
  if (tolerance <= 0.0) {
    return invalid_parameter("tolerance must be positive, got " + std::to_string(tolerance));
  }
  if (!(lo < hi)) {
    return invalid_parameter("lower must be below upper, got [" + std::to_string(lo) + ", " +
                             std::to_string(hi) + "]");
  }
  if (!(lo <= e && e <= hi)) {
    return invalid_parameter("start must lie in [lower, upper], got " + std::to_string(e));
  }

  double x0 = lo;
  double x3 = hi;
  double x1, x2;
  // The golden section goes into the larger of the two parts around e.
  if (std::abs(hi - e) > std::abs(e - lo)) {
    x1 = e;
    x2 = e + kG2 * (hi - e);
  } else {
    x1 = e - kG2 * (e - lo);
    x2 = e;
  }
  double f1 = cost(x1);
  double f2 = cost(x2);

  Best best;
  // A tie or a NaN takes x2.
  const auto offer_current = [&] {
    if (f2 > f1) {
      best.offer(x1, f1);
    } else {
      best.offer(x2, f2);
    }
  };
  offer_current();

  std::uint64_t iterations = 0;
  GoldenSectionStop reason;
  for (;;) {
    // An iteration is one evaluation of the cost, some tens of nanoseconds:
    // a cap of 2^64 iterations still answers signals.
    cancellation::note_work(16);
    if (tolerance * (std::abs(x1) + std::abs(x2)) >= std::abs(x3 - x0)) {
      reason = GoldenSectionStop::kConverged;
      break;
    }
    if (iterations >= settings.max_iters) {
      reason = GoldenSectionStop::kMaxIters;
      break;
    }
    if (best.cost <= settings.target_cost) {
      reason = GoldenSectionStop::kTargetReached;
      break;
    }

    if (f1 > f2) {
      x0 = x1;
      x1 = x2;
      x2 = kG2 * x3 + kG1 * x1;
      f1 = f2;
      f2 = cost(x2);
    } else {
      // Also taken when a NaN makes the comparison false.
      x3 = x2;
      x2 = x1;
      x1 = kG2 * x0 + kG1 * x2;
      f2 = f1;
      f1 = cost(x1);
    }
    offer_current();
    ++iterations;
  }
  return GoldenSectionResult{best.param, best.cost, iterations, reason};
}

}  // namespace curvalo::optim
