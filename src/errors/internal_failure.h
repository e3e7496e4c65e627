// Internal failures: unexpected conditions in native code. They travel as a
// C++ exception from the point of failure to the entry point, which raises
// them in Python; nothing below the entry point catches them.
#pragma once

#include <cstddef>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace curvalo::errors {

class InternalFailure : public std::exception {
 public:
  InternalFailure(std::string text, std::source_location where)
      : text_(std::move(text)), where_(where) {}

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::string text_;
  std::source_location where_;
};

// Lead-in of the text for an error value a routine did not expect.
inline constexpr std::string_view kUnexpectedErrorLeadIn =
    "an operation that was expected to succeed returned an error";

// Writes the failure report (thread, source location, text, how to get a
// backtrace) to standard error. The write runs the installed interrupt
// check, and throws what it throws (a signal handler's exception): that
// exception, not the failure, then ends the call.
void report_failure(std::string_view text,
                    std::source_location where = std::source_location::current());

// Writes the failure report, then throws InternalFailure.
[[noreturn]] void fail(std::string text,
                       std::source_location where = std::source_location::current());

// The failure for an index beyond the end of a sequence.
[[noreturn]] void fail_index(std::size_t length, std::size_t index,
                             std::source_location where = std::source_location::current());

// The failure for an error value the caller did not expect; `E` must have a
// `describe()` member.
template <class E>
[[noreturn]] void fail_unexpected(const E& error,
                                  std::source_location where = std::source_location::current()) {
  std::string text(kUnexpectedErrorLeadIn);
  text += ": ";
  text += error.describe();
  fail(std::move(text), where);
}

// Bounds-checked element access where an index failure is the defined outcome.
template <class Sequence>
decltype(auto) checked_at(Sequence& sequence, std::size_t index,
                          std::source_location where = std::source_location::current()) {
  if (index >= sequence.size()) fail_index(sequence.size(), index, where);
  return sequence[index];
}

}  // namespace curvalo::errors
