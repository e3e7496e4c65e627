// Writes to file descriptor 2 directly, past any buffering of the
// interpreter's or the C library's.
#include "diagnostics/stderr_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cancellation/interrupt.h"

namespace curvalo::diagnostics {
namespace {

// At most this much per write: once poll says a pipe can take data, a write
// of up to PIPE_BUF bytes does not block, so a blocked write is a wait in
// poll, which every signal cuts short.
constexpr std::size_t kChunk = 4096;

// How long poll waits before the check runs again: a signal that came
// between the check and poll is handled this late at worst.
constexpr int kPollMilliseconds = 10;

}  // namespace

void write_stderr(std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // A signal may be pending already (one that came while no check could
    // run its handler): its handler may want the call to end, and a reader
    // that never comes would otherwise hold the call here for ever.
    cancellation::check_now();
    pollfd fd{STDERR_FILENO, POLLOUT, 0};
    const int ready = ::poll(&fd, 1, kPollMilliseconds);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;                  // cut short by a signal, or timed out
    if ((fd.revents & POLLNVAL) != 0) return;  // fd 2 is closed
    const ssize_t written = ::write(STDERR_FILENO, data, std::min(left, kChunk));
    if (written < 0) {
      if (errno != EINTR && errno != EAGAIN) return;
    } else {
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
}

}  // namespace curvalo::diagnostics
