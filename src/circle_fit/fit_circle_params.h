// The settings of the least-squares circle fit, with their defaults.
#pragma once

#include <cstdint>
#include <string>

#include "contract/published.h"

namespace curvalo::circle_fit {

// The defaults are published to callers (contract/published.h).
struct FitCircleParams {
  std::string method{contract::kDefaultMethod};    // "lbfgs" or "nelder_mead", compared exactly
  double precision = contract::kDefaultPrecision;  // L-BFGS: the line search's c1
  std::int8_t n_vertices = contract::kDefaultVertices;        // Nelder-Mead: initial simplex
  std::uint64_t max_iters = contract::kDefaultFitIterations;  // both: the iteration cap
};

}  // namespace curvalo::circle_fit
