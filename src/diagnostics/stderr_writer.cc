// Writes to file descriptor 2 directly, past any buffering of the
// interpreter's or the C library's.
#include "diagnostics/stderr_writer.h"

#include <unistd.h>

#include <cerrno>

#include "cancellation/interrupt.h"

namespace curvalo::diagnostics {

void write_stderr(std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno != EINTR) return;
    } else {
      data += written;
      left -= static_cast<std::size_t>(written);
      if (left == 0) return;
    }
    // A signal cut the write short (EINTR, or a partial write to a full
    // pipe): its handler may want the call to end, and a reader that never
    // comes would otherwise hold the call here for ever.
    cancellation::check_now();
  }
}

}  // namespace curvalo::diagnostics
