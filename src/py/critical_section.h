// A Python object's own lock on a free-threaded interpreter, held for the
// lifetime of the guard (also when an exception leaves its scope, which the
// Py_BEGIN_CRITICAL_SECTION macros cannot do). With a GIL, the GIL is that
// lock and the guard does nothing.
#pragma once

#include "py_ref.h"

namespace curvalo::py {

class ObjectCriticalSection {
 public:
#ifdef Py_GIL_DISABLED
  explicit ObjectCriticalSection(PyObject* object) noexcept {
    PyCriticalSection_Begin(&section_, object);
  }
  ~ObjectCriticalSection() { PyCriticalSection_End(&section_); }
#else
  explicit ObjectCriticalSection(PyObject*) noexcept {}
#endif
  ObjectCriticalSection(const ObjectCriticalSection&) = delete;
  ObjectCriticalSection& operator=(const ObjectCriticalSection&) = delete;

#ifdef Py_GIL_DISABLED
 private:
  PyCriticalSection section_;
#endif
};

}  // namespace curvalo::py
