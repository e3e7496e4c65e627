// Errors reported by the optimisation layer, and LSQError, the error value
// that wraps one on its way out of a least-squares or overlap routine.
#pragma once

#include <string>

namespace curvalo::errors {

struct OptimError {
  enum class Kind {
    kInvalidParameter,  // a setting outside its allowed range
    kUnreachable,       // a branch that only NaN comparisons can reach
    kLineSearch,        // the line search could not go on
  };
  Kind kind;
  std::string text;

  std::string describe() const;
};

// The design's name: the error value of the overlap test as well, not only
// of the least-squares fits.
struct LSQError {
  OptimError inner;

  std::string describe() const { return "LSQError(" + inner.describe() + ")"; }
};

}  // namespace curvalo::errors
