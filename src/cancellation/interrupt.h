// Interruption of long computations. The core cannot see the interpreter,
// so the caller installs a check for the duration of a call; long loops
// report the work they do, and the check runs once per budget of work, so
// large inputs are checked often and small ones cost a counter update.
//
// A pass that reads its caller's memory in place says so for its duration
// (CallerMemoryPass): the check then knows that nothing may run that could
// free or rewrite that memory, and may only ask the pass to stop. Near its
// end a pass is not stopped: it finishes, and the signal waits for the
// next check, which runs over memory the call owns.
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

// Returns true when a pass over the caller's memory must stop. It may also
// throw, to end the computation with an error of the caller's own; the core
// unwinds either way.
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

// Runs the installed check at once, whatever the budget: before a wait
// that a signal may have to end, such as a write to a full pipe.
inline void check_now() { detail::check_now(); }

// Units of work at the end of a pass over the caller's memory during which
// SIGINT no longer stops it: about 16 ms of the slowest pass (a centroid,
// bound by its two chains of additions at about a nanosecond a point; a
// copy into storage faulted in beforehand is faster). A stopped pass
// starts again from its beginning, after the handler; one of 2^24 units
// or fewer is never stopped, so no signal, however often it comes, keeps
// it from ending, and a longer one is stopped only in its first part:
// Ctrl-C waits at most the tail.
inline constexpr std::size_t kUnstoppableTail = std::size_t{1} << 24;

// Marks the work done while it lives as one pass over the caller's memory
// of `units` units of work in all, when `active` (a pass over owned memory
// passes false, and changes nothing but counts its work).
class CallerMemoryPass {
 public:
  CallerMemoryPass(std::size_t units, bool active) noexcept;
  ~CallerMemoryPass();
  CallerMemoryPass(const CallerMemoryPass&) = delete;
  CallerMemoryPass& operator=(const CallerMemoryPass&) = delete;

  // Counts `units` done, as note_work does; once no more than
  // kUnstoppableTail units are left, the pass is not stopped any more.
  void note(std::size_t units) {
    left_ = units < left_ ? left_ - units : 0;
    if (left_ <= kUnstoppableTail) finishing();
    note_work(units);
  }

 private:
  void finishing() noexcept;

  std::size_t left_;
  bool active_;
  Reading previous_;
  bool previous_finishing_;
};

}  // namespace curvalo::cancellation
