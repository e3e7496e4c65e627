// The internal failure: its report on file descriptor 2, then the throw.
#include "errors/internal_failure.h"

#include <sys/prctl.h>

#include <new>

#include "diagnostics/stderr_writer.h"

namespace curvalo::errors {
namespace {

// prctl rather than pthread_getname_np: built against glibc 2.34 or newer,
// that binds to the libc symbol of 2.34 (earlier ones kept it in libpthread),
// and a manylinux2014 wheel may need nothing newer than glibc 2.17. The
// kernel keeps a name of at most 15 characters and its NUL.
std::string current_thread_name() {
  char name[17] = {};
  if (prctl(PR_GET_NAME, name) != 0 || name[0] == '\0') {
    return "<unnamed>";
  }
  return name;
}

}  // namespace

void report_failure(std::string_view text, std::source_location where) {
  std::string report;
  try {
    report = "curvalo: internal failure in thread '";
    report += current_thread_name();
    report += "' at ";
    report += where.file_name();
    report += ':';
    report += std::to_string(where.line());
    report += " (";
    report += where.function_name();
    report += "):\n  ";
    report += text;
    report +=
        "\nnote: for a native backtrace, run Python under gdb with "
        "'catch throw' and repeat the call\n";
  } catch (const std::bad_alloc&) {
    return;  // out of memory while composing it: the exception still carries the text
  }
  // What a signal handler raised while the write waited ends the call in
  // place of the failure: the report may be lost, that exception not.
  diagnostics::write_stderr(report);
}

void fail(std::string text, std::source_location where) {
  report_failure(text, where);
  throw InternalFailure(std::move(text), where);
}

void fail_index(std::size_t length, std::size_t index, std::source_location where) {
  fail("index out of range: the length is " + std::to_string(length) + " but the index is " +
           std::to_string(index),
       where);
}

}  // namespace curvalo::errors
