// Diagnostics go straight to file descriptor 2, unbuffered, bypassing any
// stream object the host process may have installed.
#pragma once

#include <string_view>

namespace curvalo::diagnostics {

// Writes all of `text` to fd 2; retries short writes and EINTR, gives up
// silently on any other error (there is nowhere left to report it).
void write_stderr(std::string_view text) noexcept;

}  // namespace curvalo::diagnostics
