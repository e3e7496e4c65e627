// Types of other modules (NumPy's array, pandas' Series, ...) recognised
// without importing anything: a type is looked up only in a module already
// imported, and only in its namespace, so no import, no module __getattr__
// and no Python code runs.
#pragma once

#include <atomic>

#include "py_ref.h"

namespace curvalo::py {

// The type under `name` in the namespace of the imported module `module`;
// borrowed. Null, with no exception set, if that module is not imported or
// holds no type under that name.
PyTypeObject* loaded_type(const char* module, const char* name);

// A type of another module: where it is looked up, and the name it gives
// itself (tp_name: "numpy.ndarray" for a static type of an extension, the
// bare name for a class defined in Python). That name is compared first, so
// other types cost no look-up.
struct ForeignType {
  const char* module;
  const char* name;
  const char* tp_name;

  // Whether `type` is exactly this type as its module holds it now: looked
  // up at every call, so a module imported or replaced later is seen as it
  // is then.
  bool is(PyTypeObject* type) const;
};

// A ForeignType kept for the process once found, like the module's other
// process-wide caches; until then it is looked up as ForeignType::is does.
// Threads of a free-threaded interpreter may find it at once: the first to
// store it keeps its reference.
class KeptForeignType {
 public:
  constexpr explicit KeptForeignType(ForeignType type) noexcept : type_(type) {}

  bool is(PyTypeObject* type) {
    if (PyTypeObject* found = found_.load(std::memory_order_acquire)) return type == found;
    return find(type);
  }

 private:
  [[gnu::cold]] bool find(PyTypeObject* type);

  ForeignType type_;
  std::atomic<PyTypeObject*> found_{nullptr};
};

}  // namespace curvalo::py
