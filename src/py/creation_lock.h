// Process-wide objects created on first need (the module, the class types,
// the InternalFailure type) are created once even when two threads of a
// free-threaded interpreter need them at once: each cache has a lock of
// its own, held while it is filled; its readers load it with acquire order.
// With a GIL, the lock is that, and CreationLock does nothing.
#pragma once

#include <atomic>

#include "py_ref.h"

namespace curvalo::py {

#ifdef Py_GIL_DISABLED
using CreationMutex = PyMutex;
// PyMutex_Lock detaches the thread while it waits, so a stop-the-world
// pause never waits for a thread blocked here.
class CreationLock {
 public:
  explicit CreationLock(CreationMutex& mutex) noexcept : mutex_(mutex) { PyMutex_Lock(&mutex_); }
  ~CreationLock() { PyMutex_Unlock(&mutex_); }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

 private:
  CreationMutex& mutex_;
};
#else
struct CreationMutex {};
class CreationLock {
 public:
  explicit CreationLock(CreationMutex&) noexcept {}
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;
};
#endif

// The object in `cache`, made by `create` (a new reference, or it throws)
// if the cache is empty, and kept for the life of the process. `create`
// must not need the same cache. With a GIL, creating can run Python code
// that lets another thread create one too: the object stored first is kept
// and the other released.
template <class T, class Create>
T* created_once(std::atomic<T*>& cache, CreationMutex& mutex, Create&& create) {
  if (T* found = cache.load(std::memory_order_acquire)) return found;
  const CreationLock held(mutex);
  if (T* found = cache.load(std::memory_order_acquire)) return found;
  T* made = create();
  T* expected = nullptr;
  if (!cache.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    Py_XDECREF(reinterpret_cast<PyObject*>(made));
    return expected;
  }
  return made;
}

}  // namespace curvalo::py
