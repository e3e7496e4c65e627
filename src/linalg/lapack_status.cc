// INFO as an error value, and a queried workspace size as an LWORK.
#include "linalg/lapack_status.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "errors/internal_failure.h"

namespace curvalo::linalg {

std::optional<errors::LinalgError> lapack_error(LapackInt info) noexcept {
  if (info == 0) return std::nullopt;
  const auto kind = info < 0 ? errors::LapackError::Kind::kInvalidValue
                             : errors::LapackError::Kind::kComputationalFailure;
  return std::optional<errors::LinalgError>(std::in_place, errors::LapackError{kind, info});
}

LapackInt workspace_length(double queried_size, std::string_view routine) {
  const double length = std::trunc(queried_size);
  // Written so that a NaN fails too.
  if (!(length >= 0.0 && length <= static_cast<double>(std::numeric_limits<LapackInt>::max()))) {
    // snprintf, not a string stream: streams bring the whole of the locale
    // machinery into the extension, which links the C++ runtime statically.
    char size[32];
    std::snprintf(size, sizeof size, "%.17g", queried_size);
    errors::fail(std::string(routine) + " workspace query returned an unusable size: " + size);
  }
  return static_cast<LapackInt>(length);
}

}  // namespace curvalo::linalg
