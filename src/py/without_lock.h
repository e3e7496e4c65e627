// Computing without the interpreter lock. A call that owns everything its
// computation reads runs that computation in `without_lock`: other Python
// threads run meanwhile, calls on several threads run in parallel, and on a
// free-threaded interpreter the thread is detached, so a stop-the-world
// pause of the collector never waits for it. The interrupt check
// (signals.h) takes the lock back, for the moment it runs the signal
// handlers, on the main thread only: handlers run on no other thread, so a
// worker thread's check has nothing to do without the lock.
//
// Nothing in the body may touch a Python object: it sees plain values only,
// and every result is converted once the lock is back.
#pragma once

#include <type_traits>
#include <utility>

#include "py_ref.h"

namespace curvalo::py {

// Whether a computation on this thread lets go of the lock; `long` says
// whether it is long enough to pay for handing a GIL over (without_lock.cc
// has the measurements behind both answers).
// Called with the lock held.
bool releases_lock_here(bool long_enough);

// Lets go of the lock for its lifetime; takes it back at the end, also when
// the body ends by an exception.
class LockReleased {
 public:
  LockReleased() noexcept;
  ~LockReleased();
  LockReleased(const LockReleased&) = delete;
  LockReleased& operator=(const LockReleased&) = delete;

 private:
  PyThreadState* state_;
  PyThreadState* outer_;
};

// For the interrupt check: while it lives, a thread that computes without
// the lock holds it again if it is the main thread. `may_run_handlers()` is
// false on a worker thread without the lock, whose check must not touch the
// interpreter; true wherever the lock is held.
class LockForSignals {
 public:
  LockForSignals() noexcept;
  ~LockForSignals();
  LockForSignals(const LockForSignals&) = delete;
  LockForSignals& operator=(const LockForSignals&) = delete;
  bool may_run_handlers() const noexcept { return may_run_handlers_; }

 private:
  PyThreadState* retaken_ = nullptr;
  bool may_run_handlers_ = true;
};

// Runs `body` without the interpreter lock where releases_lock_here() says
// so, else with it, and returns what it returns. `long_enough`: the body
// is expected to run for more than some ten microseconds.
template <class Body>
std::invoke_result_t<Body> without_lock(Body&& body, bool long_enough = true) {
  if (!releases_lock_here(long_enough)) return std::forward<Body>(body)();
  const LockReleased released;
  return std::forward<Body>(body)();
}

// Records the interpreter's main thread, on which signal handlers run
// (a forked child's main thread is the thread that forked, as in the
// interpreter). The first computation calls it; a module may call it at
// initialisation.
void note_main_thread();

}  // namespace curvalo::py
