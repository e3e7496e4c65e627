// Interruption of long computations. The core cannot see the interpreter,
// so the caller installs a check for the duration of a call; long loops
// report the work they do, and the check runs once per budget of work, so
// large inputs are checked often and small ones cost a counter update.
//
// A pass that reads its caller's memory in place says so for its duration
// (CallerMemoryPass): the check then knows that nothing may run that could
// free or rewrite that memory, and may only ask the pass to stop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace curvalo::cancellation {

// Thrown when the installed check asks the computation to stop. It unwinds
// like an internal failure, releasing everything on the way, but is not an
// error of its own: the caller already knows why it stops. It derives from
// nothing so that no handler for failures catches it by accident.
struct Interrupted {};

// What the work in progress reads.
enum class Reading {
  kOwned,         // only memory the call owns
  kCallerMemory,  // memory the caller owns, read in place
};

// Returns true when the computation must stop. It may also throw, to end
// the computation with an error of the caller's own; the core unwinds
// either way.
using InterruptCheck = bool (*)(Reading reading);

// Installs `check` for this thread until the scope ends (scopes nest), with
// a full budget of work before the first check.
class InterruptScope {
 public:
  explicit InterruptScope(InterruptCheck check) noexcept;
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  InterruptCheck previous_;
};

// Marks the work done while it lives as reading the caller's memory, when
// `active` (a pass over owned memory passes false and changes nothing).
class CallerMemoryPass {
 public:
  explicit CallerMemoryPass(bool active = true) noexcept;
  ~CallerMemoryPass();
  CallerMemoryPass(const CallerMemoryPass&) = delete;
  CallerMemoryPass& operator=(const CallerMemoryPass&) = delete;

 private:
  Reading previous_;
};

namespace detail {
// Units of work left before the next check; one unit is about one point of
// one pass (a nanosecond or a few), so checks come some tens of
// microseconds apart.
inline constexpr std::int64_t kWorkBetweenChecks = std::int64_t{1} << 15;
[[gnu::tls_model("initial-exec")]] inline thread_local std::int64_t work_left = kWorkBetweenChecks;
[[gnu::cold]] void check_now();
}  // namespace detail

// Counts `units` of work; runs the installed check when the budget is
// spent, and throws Interrupted if it says stop.
inline void note_work(std::size_t units) {
  detail::work_left -= static_cast<std::int64_t>(units);
  if (detail::work_left < 0) [[unlikely]]
    detail::check_now();
}

// Runs the installed check at once, whatever the budget: for a wait that a
// signal has cut short, such as a write that returned EINTR.
inline void check_now() { detail::check_now(); }

}  // namespace curvalo::cancellation
