// Diagnostics go straight to file descriptor 2, unbuffered, bypassing any
// stream object the host process may have installed.
#pragma once

#include <string_view>

namespace curvalo::diagnostics {

// Writes all of `text` to fd 2; retries short writes and EINTR, gives up
// silently on any other error (there is nowhere left to report it). The
// installed interrupt check runs before every write and whenever a signal
// cuts a wait short, so a pending signal is handled before the write can
// block and a signal ends a write that blocks: it then throws what the
// check throws.
void write_stderr(std::string_view text);

}  // namespace curvalo::diagnostics
