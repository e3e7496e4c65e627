// The functions of curvalo_fit._core, in CPython's fast-call convention.
#pragma once

#include "py_ref.h"

namespace curvalo::py_fit {

// Declares the entry points that the module's method table registers as METH_FASTCALL: `args`
// holds `nargs` borrowed references, the result is a new reference, and no C++ exception may
// leave, as they are noexcept.
PyObject* fit_circle(PyObject* module, PyObject* const* args, Py_ssize_t nargs) noexcept;
PyObject* fit_circles(PyObject* module, PyObject* const* args, Py_ssize_t nargs) noexcept;
PyObject* ransac_circle(PyObject* module, PyObject* const* args, Py_ssize_t nargs) noexcept;
PyObject* fit_ellipse(PyObject* module, PyObject* const* args, Py_ssize_t nargs) noexcept;
PyObject* ellipse_from_opencv(PyObject* module, PyObject* const* args, Py_ssize_t nargs) noexcept;
PyObject* ellipse_to_opencv(PyObject* module, PyObject* const* args, Py_ssize_t nargs) noexcept;

}  // namespace curvalo::py_fit
