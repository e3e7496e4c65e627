// Errors reported by the optimisation layer, and LSQError, the error value
// that wraps one on its way out of a least-squares or overlap routine.
#pragma once

#include <string>
#include <utility>

namespace curvalo::errors {

struct OptimError {
  enum class Kind {
    kInvalidParameter,  // a setting outside its allowed range
    kUnreachable,       // a branch that only NaN comparisons can reach
    kLineSearch,        // the line search could not go on
  };
  Kind kind;
  std::string text;

  // A setting outside its allowed range; `text` names the setting.
  static OptimError invalid_parameter(std::string text) {
    return {Kind::kInvalidParameter, std::move(text)};
  }

  std::string describe() const;
};

// The error value a least-squares fit or the overlap test returns: the
// optimisation error that ended it, described inside "LSQError(...)".
struct LSQError {
  OptimError inner;

  std::string describe() const { return "LSQError(" + inner.describe() + ")"; }
};

}  // namespace curvalo::errors
