// The settings of the least-squares circle fit, with their defaults.
#pragma once

#include <cstdint>
#include <string>

namespace curvalo::circle_fit {

struct FitCircleParams {
  std::string method = "lbfgs";    // "lbfgs" or "nelder_mead", compared exactly
  double precision = 1e-15;        // L-BFGS: the line search's c1
  std::int8_t n_vertices = 10;     // Nelder-Mead: vertices of the initial simplex
  std::uint64_t max_iters = 1000;  // both: the iteration cap
};

}  // namespace curvalo::circle_fit
