// Conversions between Python objects and the core's native values, with the
// module's messages for a value that does not fit.
#include "converters.h"

#include <limits>

#include "contract/published.h"
#include "errors/internal_failure.h"

namespace curvalo::py {

double to_double(PyObject* object) {
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) PythonError::fetch_and_throw();
  return value;
}

std::uint64_t to_uint64(PyObject* object) {
  PyRef index;
  if (!PyLong_Check(object)) {
    index = check_new(PyNumber_Index(object));
    object = index.get();
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(object);
  if (value == std::numeric_limits<unsigned long long>::max() && PyErr_Occurred()) {
    PythonError::fetch_and_throw();
  }
  return value;
}

std::int8_t to_int8(PyObject* object) {
  const long value = PyLong_AsLong(object);
  if (value == -1 && PyErr_Occurred()) PythonError::fetch_and_throw();
  if (value < std::numeric_limits<std::int8_t>::min() ||
      value > std::numeric_limits<std::int8_t>::max()) {
    throw PythonError(PyExc_OverflowError, contract::kIntegerOutOfRange);
  }
  return static_cast<std::int8_t>(value);
}

std::string to_text(PyObject* object) {
  if (!PyUnicode_Check(object)) throw_type_error(object, contract::kStrTarget);
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) PythonError::fetch_and_throw();
  return std::string(data, static_cast<std::size_t>(size));
}

namespace {

// The interpreter could not build a result object: not a condition the
// caller can act on, so it ends the call as an internal failure.
PyRef result_or_fail(PyObject* object, const char* what) {
  if (object == nullptr) {
    PyErr_Clear();
    errors::fail(std::string("could not create the result ") + what);
  }
  return PyRef::steal(object);
}

}  // namespace

PyRef to_python(double value) { return result_or_fail(PyFloat_FromDouble(value), "float"); }

PyRef to_python(std::uint64_t value) { return check_new(PyLong_FromUnsignedLongLong(value)); }

PyRef to_python(std::int8_t value) { return check_new(PyLong_FromLong(value)); }

PyRef to_python(const std::string& text) {
  return check_new(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyRef to_python(const circle_fit::Point& point) {
  PyRef list = result_or_fail(PyList_New(static_cast<Py_ssize_t>(point.size())), "list");
  for (std::size_t i = 0; i < point.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), to_python(point[i]).release());
  }
  return list;
}

}  // namespace curvalo::py
