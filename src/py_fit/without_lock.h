// Computing without the interpreter lock: once a call owns everything it
// reads, it lets go of the lock for the computation and takes it back only
// for the core's interrupt checks, which run the signal handlers.
#pragma once

#include <type_traits>

#include "cancellation/interrupt.h"
#include "py_error.h"

namespace curvalo::py_fit {

namespace detail {
// The interpreter's main thread, the one thread that runs signal handlers.
inline unsigned long g_main_thread = 0;

// The thread state saved while this thread's call computes without the lock.
[[gnu::tls_model("initial-exec")]] inline thread_local PyThreadState* t_released = nullptr;

// The check installed while the lock is let go of: the core's work reads
// only the call's own memory, so the handlers may run, with the lock taken
// back for them. A handler that raises ends the computation with its
// exception (the lock is let go of again while it unwinds, and the caller's
// scope takes it back).
inline bool check_with_lock(cancellation::Reading reading) {
  PyEval_RestoreThread(t_released);
  struct LetGoAgain {
    ~LetGoAgain() { t_released = PyEval_SaveThread(); }
  } again;
  if (reading == cancellation::Reading::kCallerMemory) return PyOS_InterruptOccurred() != 0;
  if (PyErr_CheckSignals() != 0) py::PythonError::fetch_and_throw();
  return false;
}
}  // namespace detail

inline void set_main_thread(unsigned long ident) noexcept { detail::g_main_thread = ident; }

// Runs `compute` without the interpreter lock. It must touch no Python
// object; the lock is held again when this returns or throws. Only the main
// thread takes the lock back for checks: no other thread runs handlers.
template <class Compute>
std::invoke_result_t<Compute> without_lock(Compute&& compute) {
  const bool hears_signals = PyThread_get_thread_ident() == detail::g_main_thread;
  const cancellation::InterruptScope scope(hears_signals ? &detail::check_with_lock : nullptr);
  detail::t_released = PyEval_SaveThread();
  struct TakeBack {
    ~TakeBack() {
      PyEval_RestoreThread(detail::t_released);
      detail::t_released = nullptr;
    }
  } take_back;
  return compute();
}

}  // namespace curvalo::py_fit
