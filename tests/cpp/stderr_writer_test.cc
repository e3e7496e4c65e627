// The writer to file descriptor 2 runs the interrupt check before it
// writes, so a signal already pending ends a write that would block.
#include "diagnostics/stderr_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cancellation/interrupt.h"

namespace curvalo::diagnostics {
namespace {

struct Pending {};

bool pending_signal(cancellation::Reading) { throw Pending{}; }

TEST(StderrWriterTest, APendingSignalEndsAWriteToAFullPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Fill the pipe, then make it block again, as fd 2 of a process whose
  // reader has stopped reading.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(65536, 'x');
  while (::write(ends[1], chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
  bool ended = false;
  {
    const cancellation::InterruptScope scope(&pending_signal);
    try {
      write_stderr("a notice nobody reads");
    } catch (const Pending&) {
      ended = true;
    }
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace curvalo::diagnostics
