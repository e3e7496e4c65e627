// Writes to file descriptor 2 directly, past any buffering of the
// interpreter's or the C library's.
#include "diagnostics/stderr_writer.h"

#include <unistd.h>

#include <cerrno>

namespace curvalo::diagnostics {

void write_stderr(std::string_view text) noexcept {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace curvalo::diagnostics
