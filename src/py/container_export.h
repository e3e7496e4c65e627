// The columns of data libraries whose iteration gives the values of the
// NumPy array they export: that array is read by the buffer path instead.
#pragma once

#include "py_ref.h"

namespace curvalo::py {

// The NumPy array whose items are the values that iterating `object`
// gives, for a pandas Series whose dtype is a NumPy float or integer dtype,
// a polars Series of a float or integer type without nulls, and an xarray
// DataArray that holds a NumPy array of floats or integers, each of exactly
// that type. Null, with no exception set, for any other object, decided
// without running Python code (a column whose class lacks an attribute the
// export uses is no exporter). The export itself runs Python code; any
// exception it raises (a signal handler's among them) is thrown as a
// PythonError.
PyRef exported_array(PyObject* object);

}  // namespace curvalo::py
