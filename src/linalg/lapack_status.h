// What every LAPACK wrapper does after a call: turn INFO into an error value
// and a queried workspace size into an LWORK.
#pragma once

#include <optional>
#include <string_view>

#include "errors/linalg_error.h"
#include "linalg/lapack.h"

namespace curvalo::linalg {

// The error value INFO stands for, or nothing when INFO is 0.
std::optional<errors::LinalgError> lapack_error(LapackInt info) noexcept;

// The LWORK for the optimal size a workspace query left in WORK(1): the size
// truncated to an integer. A size that is not a non-negative integer within
// LapackInt is an internal failure naming `routine`; the routine should never
// ask for it.
LapackInt workspace_length(double queried_size, std::string_view routine);

}  // namespace curvalo::linalg
