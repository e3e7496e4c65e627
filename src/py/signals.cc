// The check the core runs during a call, and the handlers run after a pass
// over the caller's memory stopped for SIGINT.
#include "signals.h"

#include <csignal>

#include "without_lock.h"

namespace curvalo::py {

bool signal_check(cancellation::Reading reading) {
  // A computation without the lock takes it back here on the main thread;
  // elsewhere no handler could run, and there is nothing to do.
  const LockForSignals lock;
  if (!lock.may_run_handlers()) return false;
  if (reading == cancellation::Reading::kCallerMemory) {
    // Takes SIGINT's flag and runs nothing; the handler runs once the call
    // has let go of the caller's memory. Setting the flag again there
    // (PyErr_SetInterruptEx) would also write the wakeup fd again, so one
    // Ctrl-C would reach an asyncio loop twice.
    return PyOS_InterruptOccurred() != 0;
  }
  if (PyErr_CheckSignals() != 0) PythonError::fetch_and_throw();
  return false;
}

void run_handlers_after_interrupt() {
  PyRef module = check_new(PyImport_ImportModule("_signal"));
  PyRef handler = check_new(PyObject_CallMethod(module.get(), "getsignal", "i", SIGINT));
  // SIG_IGN or SIG_DFL now: a handler replaced since the signal came, which
  // the interpreter would not call either.
  if (PyCallable_Check(handler.get())) {
    PyObject* frame = reinterpret_cast<PyObject*>(PyEval_GetFrame());
    check_new(PyObject_CallFunction(handler.get(), "iO", SIGINT, frame ? frame : Py_None));
  }
  if (PyErr_CheckSignals() != 0) PythonError::fetch_and_throw();
}

}  // namespace curvalo::py
