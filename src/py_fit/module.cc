// curvalo_fit._core: the compiled half of the curvalo_fit package. Its
// functions take positional arguments that the package's Python code has
// already checked; they convert the coordinates as curvalo does, compute
// without the interpreter lock and return plain tuples and bytes.
#include "fit_functions.h"
#include "py_error.h"
#include "without_lock.h"

namespace curvalo::py_fit {
namespace {

PyMethodDef g_methods[] = {
    {"fit_circle", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fit_circle)),
     METH_FASTCALL, "fit_circle(xs, ys, weights, method)"},
    {"fit_circles", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fit_circles)),
     METH_FASTCALL, "fit_circles(xs, ys, labels, weights, method, workers)"},
    {"ransac_circle", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ransac_circle)),
     METH_FASTCALL, "ransac_circle(xs, ys, threshold, max_trials, stop_probability, seed)"},
    {"fit_ellipse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fit_ellipse)),
     METH_FASTCALL, "fit_ellipse(xs, ys)"},
    {"ellipse_from_opencv",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ellipse_from_opencv)),
     METH_FASTCALL, "ellipse_from_opencv(cx, cy, width, height, angle_degrees)"},
    {"ellipse_to_opencv",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&ellipse_to_opencv)), METH_FASTCALL,
     "ellipse_to_opencv(x, y, major_axis, minor_axis, angle)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "curvalo_fit._core",
    "The compiled core of curvalo_fit; use the functions of curvalo_fit.",
    0,
    g_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyObject* initialise() {
  py::PyRef module = py::check_new(PyModule_Create(&g_module));
#ifdef Py_GIL_DISABLED
  // The shared binding helpers fill their process-wide caches once, under
  // locks of their own, and the core keeps no state between calls: a
  // free-threaded interpreter keeps its GIL off.
  if (PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_NOT_USED) != 0) {
    py::PythonError::fetch_and_throw();
  }
#endif
  py::note_main_thread();
  return module.release();
}

}  // namespace
}  // namespace curvalo::py_fit

PyMODINIT_FUNC PyInit__core() {
  return curvalo::py::guarded<>(static_cast<PyObject*>(nullptr), &curvalo::py_fit::initialise);
}
