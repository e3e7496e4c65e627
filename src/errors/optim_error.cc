// The texts of the optimisation error values.
#include "errors/optim_error.h"

namespace curvalo::errors {

std::string OptimError::describe() const {
  const char* name = "";
  switch (kind) {
    case Kind::kInvalidParameter:
      name = "invalid parameter";
      break;
    case Kind::kUnreachable:
      name = "unreachable state";
      break;
    case Kind::kLineSearch:
      name = "line search failed";
      break;
  }
  return std::string(name) + ": " + text;
}

}  // namespace curvalo::errors
