// Module creation and registration: the module is created once per process,
// in the first interpreter that imports it, and never torn down.
#include <atomic>
#include <cstdint>
#include <string>

#include "classes.h"
#include "contract/published.h"
#include "creation_lock.h"
#include "functions.h"
#include "py_error.h"
#include "without_lock.h"

namespace curvalo::py {
namespace {

PyModuleDef g_module_definition = {
    PyModuleDef_HEAD_INIT,
    "curvalo",
    "",       // an empty documentation, not None
    0,        // no per-module state
    nullptr,  // functions are attached as attributes after creation
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr int kModuleApiVersion = 1013;

std::atomic<std::int64_t> g_interpreter_id{-1};
std::atomic<PyObject*> g_module{nullptr};
CreationMutex g_module_mutex;

// Appends `name` to the module's __all__ (creating it if absent), then sets
// the attribute.
void add_named_value(PyObject* module, PyObject* name, PyObject* value) {
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) PythonError::fetch_and_throw();
    PyErr_Clear();
    all = check_new(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) != 0) PythonError::fetch_and_throw();
  }
  if (!PyList_Check(all.get())) throw_type_error(all.get(), "list");
  if (PyList_Append(all.get(), name) != 0) {
    PyErr_Clear();
    errors::fail(std::string(contract::kAllNotExtended));
  }
  if (PyObject_SetAttr(module, name, value) != 0) PythonError::fetch_and_throw();
}

template <class Class>
void add_class(PyObject* module) {
  PyObject* type = reinterpret_cast<PyObject*>(Class::type());
  PyRef name = check_new(PyUnicode_FromString(Class::definition().name));
  add_named_value(module, name.get(), type);
}

void add_function(PyObject* module, PyMethodDef* definition) {
  PyRef module_name = check_new(PyModule_GetNameObject(module));
  PyRef function = check_new(PyCMethod_New(definition, module, module_name.get(), nullptr));
  PyRef name = check_new(PyObject_GetAttrString(function.get(), "__name__"));
  if (!PyUnicode_Check(name.get())) throw_type_error(name.get(), "str");
  add_named_value(module, name.get(), function.get());
}

void register_members(PyObject* module) {
  add_class<FitCircleParamsClass>(module);
  add_function(module, &g_taubin_svd_def);
  add_function(module, &g_fit_geometrical_def);
  add_function(module, &g_fit_lsq_def);
  add_class<IntersectionParametersClass>(module);
  add_class<EllipsoidClass>(module);
  add_function(module, &g_check_ellipsoid_intersection_def);
}

PyObject* initialise() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1) PythonError::fetch_and_throw();
  std::int64_t expected = -1;
  if (!g_interpreter_id.compare_exchange_strong(expected, id) && expected != id) {
    throw PythonError(PyExc_ImportError, contract::kSubInterpreterMessage);
  }
  PyObject* module = created_once(g_module, g_module_mutex, [] {
    PyRef created = check_new(PyModule_Create2(&g_module_definition, kModuleApiVersion));
#ifdef Py_GIL_DISABLED
    // Nothing of the module relies on a GIL: calls compute on their own
    // copies, the classes' fields are read and written in the object's
    // critical section, and the caches are filled once under locks of
    // their own. A free-threaded interpreter keeps running without one.
    if (PyUnstable_Module_SetGIL(created.get(), Py_MOD_GIL_NOT_USED) != 0) {
      PythonError::fetch_and_throw();
    }
#endif
    register_members(created.get());
    note_main_thread();
    return created.release();
  });
  return PyRef::borrow(module).release();
}

}  // namespace
}  // namespace curvalo::py

PyMODINIT_FUNC PyInit_curvalo() {
  return curvalo::py::guarded<>(static_cast<PyObject*>(nullptr), &curvalo::py::initialise);
}
