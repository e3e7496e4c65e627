// The lock released for a computation, and taken back by the interrupt
// check on the main thread.
#include "without_lock.h"

#include <pthread.h>

#include <atomic>

#include "py_error.h"

namespace curvalo::py {
namespace {

// The interpreter's main thread: the one that runs signal handlers.
std::atomic<unsigned long> g_main_thread{0};

// The thread state this thread let go of for its computation; null while
// it holds the lock.
[[gnu::tls_model("initial-exec")]] thread_local PyThreadState* t_released = nullptr;

bool on_main_thread() noexcept {
  return PyThread_get_thread_ident() == g_main_thread.load(std::memory_order_relaxed);
}

// With a GIL, the main thread keeps it while it computes: taking the lock
// back at every check (some tens of microseconds apart) waits for the
// thread holding it to hand it over, up to the switch interval (5 ms). A
// 1.12 s fit on the main thread took 52 to 78 s beside one busy Python
// thread when it let go (alone, the checks cost nothing measurable). A
// free-threaded interpreter has no lock to wait for: taking it back is
// attaching the thread state, and the main thread lets go like any other.
// (docs/guide.md, Threads, says what this means to a caller.)
//
// A GIL that other threads are waiting for is handed over by waking one of
// them. Calls that held the lock 1.1 us and then computed 3.7 us without
// it (taubin_svd's shape on 200 points) ran 1.69 times as fast on 2
// threads as on one, and 0.61 to 0.65 times on 4, where the mean wait to
// take the lock back grew from 0.5 us to 23-27 us; computing 10 us, 1.83
// to 1.90 and 2.42 times. taubin_svd itself, letting go on 200 points,
// ran 0.99 to 1.83 times as fast on 2 threads from one run to the next and
// 0.5 to 0.93 times on 4 (keeping the lock: 0.9 to 1.0 on any number); on
// 700 points 1.55 and 1.40 times. So a short computation keeps it, as
// NumPy's loops do below a size (the 15-core AMD EPYC machine, loaded,
// 2027-01-04). Attaching a thread state to a free-threaded interpreter
// costs no wake-up.
#ifdef Py_GIL_DISABLED
constexpr bool kMainThreadReleases = true;
constexpr bool kShortOnesRelease = true;
#else
constexpr bool kMainThreadReleases = false;
constexpr bool kShortOnesRelease = false;
#endif

}  // namespace

void note_main_thread() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] {
      g_main_thread.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    });
    return true;
  }();
  (void)registered;
  // The first import may come from any thread: the interpreter knows its
  // main thread. It is asked through modules already loaded (importing one
  // here would run the import machinery inside this import): _thread's
  // _get_main_thread_ident from 3.13 on; before, threading's main thread,
  // which is the thread that first imported threading; without threading,
  // the importing thread.
  auto loaded = [](const char* name) {
    PyRef text = check_new(PyUnicode_FromString(name));
    PyRef module = PyRef::steal(PyImport_GetModule(text.get()));
    if (!module && PyErr_Occurred()) PythonError::fetch_and_throw();
    return module;
  };
  PyRef ident;
  if (PyRef thread = loaded("_thread");
      thread && PyObject_HasAttrString(thread.get(), "_get_main_thread_ident")) {
    ident = check_new(PyObject_CallMethod(thread.get(), "_get_main_thread_ident", nullptr));
  } else if (PyRef threading = loaded("threading")) {
    PyRef main = check_new(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
    ident = check_new(PyObject_GetAttrString(main.get(), "ident"));
  } else {
    g_main_thread.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    return;
  }
  const unsigned long id = PyLong_AsUnsignedLong(ident.get());
  if (PyErr_Occurred()) PythonError::fetch_and_throw();
  g_main_thread.store(id, std::memory_order_relaxed);
}

bool releases_lock_here(bool long_enough) {
  if (!(long_enough || kShortOnesRelease)) return false;
  // Asked on the first computation, with the lock held, if the module that
  // computes did not ask at its initialisation: the check needs it too.
  if (g_main_thread.load(std::memory_order_relaxed) == 0) note_main_thread();
  return kMainThreadReleases || !on_main_thread();
}

LockReleased::LockReleased() noexcept : outer_(t_released) {
  state_ = PyEval_SaveThread();
  t_released = state_;
}

LockReleased::~LockReleased() {
  PyEval_RestoreThread(state_);
  t_released = outer_;
}

LockForSignals::LockForSignals() noexcept {
  PyThreadState* released = t_released;
  if (released == nullptr) return;
  if (!on_main_thread()) {
    may_run_handlers_ = false;
    return;
  }
  PyEval_RestoreThread(released);
  t_released = nullptr;
  retaken_ = released;
}

LockForSignals::~LockForSignals() {
  if (retaken_ == nullptr) return;
  PyEval_SaveThread();
  t_released = retaken_;
}

}  // namespace curvalo::py
