// Types of other modules, looked up in the modules already imported.
#include "foreign_types.h"

#include <cstring>

namespace curvalo::py {

PyTypeObject* loaded_type(const char* module, const char* name) {
  PyObject* m = PyDict_GetItemString(PyImport_GetModuleDict(), module);
  if (m == nullptr || !PyModule_Check(m)) return nullptr;
  PyObject* type = PyDict_GetItemString(PyModule_GetDict(m), name);
  if (type == nullptr || !PyType_Check(type)) return nullptr;
  return reinterpret_cast<PyTypeObject*>(type);
}

bool ForeignType::is(PyTypeObject* type) const {
  return std::strcmp(type->tp_name, tp_name) == 0 && loaded_type(module, name) == type;
}

bool KeptForeignType::find(PyTypeObject* type) {
  if (!type_.is(type)) return false;
  PyTypeObject* expected = nullptr;
  if (found_.compare_exchange_strong(expected, type, std::memory_order_acq_rel)) {
    Py_INCREF(type);  // kept for the process
  }
  return true;
}

}  // namespace curvalo::py
