// Finds the NumPy array behind a pandas, polars or xarray column, without
// importing any of them; an object that is not one gets no array.
#include "container_export.h"

#include <initializer_list>

#include "foreign_types.h"
#include "py_error.h"

namespace curvalo::py {
namespace {

// The columns that may export an array, each exactly that class.
constexpr ForeignType kPandasSeries{"pandas", "Series", "Series"};
constexpr ForeignType kPolarsSeries{"polars", "Series", "Series"};
constexpr ForeignType kXarrayDataArray{"xarray", "DataArray", "DataArray"};

// Whether the class of `object`, or a base along its MRO, defines `name`:
// looked up in the class dictionaries, so no Python code runs. A version
// of a library whose column lacks what the export uses is no exporter.
bool defines(PyObject* object, const char* name) {
  PyObject* mro = Py_TYPE(object)->tp_mro;
  if (mro == nullptr || !PyTuple_Check(mro)) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
    if (dict != nullptr && PyDict_GetItemString(dict, name) != nullptr) return true;
  }
  return false;
}

// The result of Python code run for an export. Whether there is an export
// is decided without running any (`defines`, the exact class, the dtype's
// type), so every exception that code raises ends the conversion: it may
// be a signal handler's, which must reach the caller.
PyRef exported(PyObject* result) {
  if (result == nullptr) PythonError::fetch_and_throw();
  return PyRef::steal(result);
}

PyRef attribute(PyObject* object, const char* name) {
  if (!defines(object, name)) return PyRef();
  return exported(PyObject_GetAttrString(object, name));
}

PyRef method_result(PyObject* object, const char* name) {
  if (!defines(object, name)) return PyRef();
  return exported(PyObject_CallMethod(object, name, nullptr));
}

// A NumPy dtype of kind 'f' or 'i' or 'u'. Sizes the buffer path does not
// read natively (float16, long double) go through iteration there.
bool is_numpy_number_dtype(PyObject* dtype) {
  PyTypeObject* dtype_type = loaded_type("numpy", "dtype");
  if (dtype == nullptr || dtype_type == nullptr || !PyObject_TypeCheck(dtype, dtype_type)) {
    return false;
  }
  PyRef kind = attribute(dtype, "kind");
  if (!kind || !PyUnicode_Check(kind.get())) return false;
  for (const char* number : {"f", "i", "u"}) {
    if (PyUnicode_CompareWithASCIIString(kind.get(), number) == 0) return true;
  }
  return false;
}

bool is_numpy_number_array(PyObject* array) {
  PyTypeObject* ndarray = loaded_type("numpy", "ndarray");
  if (ndarray == nullptr || Py_TYPE(array) != ndarray) return false;
  PyRef dtype = attribute(array, "dtype");
  return is_numpy_number_dtype(dtype.get());
}

// A Series whose dtype is a NumPy dtype holds a NumPy array, and iterating
// it yields that array's items as Python numbers (`ndarray.item`); any other
// dtype (nullable, categorical, Arrow, datetime) is an extension array with
// its own iteration.
PyRef pandas_values(PyObject* series) {
  PyRef dtype = attribute(series, "dtype");
  if (!is_numpy_number_dtype(dtype.get())) return PyRef();
  return method_result(series, "to_numpy");
}

// Iterating a polars Series yields Python floats and ints of its values, or
// None for a null; its NumPy export turns nulls into NaN. So only the plain
// numeric types without nulls are exported.
PyRef polars_values(PyObject* series) {
  PyRef dtype = attribute(series, "dtype");
  if (!dtype) return PyRef();
  bool numeric = false;
  for (const char* name : {"Float64", "Float32", "Int64", "Int32", "Int16", "Int8", "UInt64",
                           "UInt32", "UInt16", "UInt8"}) {
    PyTypeObject* type = loaded_type("polars", name);
    if (type != nullptr && Py_TYPE(dtype.get()) == type) {
      numeric = true;
      break;
    }
  }
  if (!numeric) return PyRef();
  PyRef nulls = method_result(series, "null_count");
  if (!nulls || !PyLong_CheckExact(nulls.get())) return PyRef();
  const long count = PyLong_AsLong(nulls.get());
  if (count != 0) {
    PyErr_Clear();  // a count beyond long is not zero either
    return PyRef();
  }
  return method_result(series, "to_numpy");
}

// Iterating a DataArray yields zero-dimensional DataArrays, whose float()
// is that of the item of the array they wrap. Only a wrapped NumPy array
// is read: other arrays (Dask, units, GPU) convert items in their own way.
PyRef xarray_values(PyObject* data_array) {
  PyRef data = attribute(data_array, "data");
  if (!data || !is_numpy_number_array(data.get())) return PyRef();
  return data;
}

}  // namespace

PyRef exported_array(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  PyRef array;
  if (kPandasSeries.is(type)) {
    array = pandas_values(object);
  } else if (kPolarsSeries.is(type)) {
    array = polars_values(object);
  } else if (kXarrayDataArray.is(type)) {
    array = xarray_values(object);
  }
  if (array && !is_numpy_number_array(array.get())) return PyRef();
  return array;
}

}  // namespace curvalo::py
