// Golden-section search for the minimum of a function of one variable on a
// bracket.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "errors/expected.h"
#include "errors/optim_error.h"

namespace curvalo::optim {

// The defaults search the unit bracket from its midpoint for at most 100
// iterations, with no target: the overlap test takes them as they are.
struct GoldenSectionSettings {
  double lower = 0.0;  // bracket [lower, upper]
  double upper = 1.0;
  double start = 0.5;       // first interior point, inside the bracket
  double tolerance = 0.01;  // relative width at which the bracket counts as closed
  std::uint64_t max_iters = 100;
  double target_cost = -std::numeric_limits<double>::infinity();  // stop at or below
};

enum class GoldenSectionStop { kConverged, kMaxIters, kTargetReached };

struct GoldenSectionResult {
  double best_param;  // NaN when no cost became the best (all were NaN)
  double best_cost;   // +inf in that case
  std::uint64_t iterations;
  GoldenSectionStop reason;
};

// Minimises `cost` from the bracket and start of `settings`: two evaluations
// to start, then exactly one per iteration, so at most max_iters + 2 in all.
// The result is the lowest cost met, whatever ended the search. Settings are
// checked before `cost` is first called: a tolerance that is zero or
// negative, a bracket with lower >= upper and a start outside the bracket are
// kInvalidParameter errors. A NaN tolerance is accepted; the bracket then
// never counts as closed.
errors::Expected<GoldenSectionResult, errors::OptimError> golden_section_search(
    const std::function<double(double)>& cost, const GoldenSectionSettings& settings);

}  // namespace curvalo::optim
