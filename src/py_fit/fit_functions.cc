// The functions of curvalo_fit._core: convert the coordinates as curvalo
// does, into storage the call owns; compute without the interpreter lock;
// build the plain results that the package's Python code wraps.
#include "fit_functions.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "columns.h"
#include "converters.h"
#include "fitting/circle_batch.h"
#include "fitting/circle_fit.h"
#include "fitting/ellipse_fit.h"
#include "fitting/messages.h"
#include "fitting/ransac.h"
#include "signals.h"
#include "without_lock.h"

namespace curvalo::py_fit {
namespace {

using py::check_new;
using py::PyRef;
using py::PythonError;

// Turns Python arguments into plain values, runs a fit or a box conversion on them and builds
// Python objects from the outcome. The fits share one path: scalars are read, the columns are
// copied into storage of the call's own, computed() runs the core, and the result is built once it
// has returned. That order matters, because computed() may let go of the lock, so its lambda may
// use only spans and plain values. Failures travel as C++ exceptions up to py::guarded, which must
// stop them because the entry points are noexcept.
void expect_arguments(const char* name, Py_ssize_t nargs, Py_ssize_t expected) {
  if (nargs != expected) {
    throw PythonError(PyExc_TypeError, std::string(name) + "() takes " + std::to_string(expected) +
                                           " positional arguments");
  }
}

// Raises the core's message as a ValueError, so it needs the lock held: the fits call it on what
// computed() has already returned. Success is moved out, which spares copying the vectors of a
// batch.
template <class T>
T value_or_raise(errors::Expected<T, errors::InvalidArgument>&& result) {
  if (!result) throw PythonError(PyExc_ValueError, result.error().message);
  return std::move(result).value();
}

fitting::CircleMethod method_of(PyObject* name) {
  std::optional<fitting::CircleMethod> method;
  // An object that is not a string leaves `method` empty, so 3 and an unknown name end in the same
  // ValueError.
  if (PyUnicode_Check(name)) method = fitting::parse_circle_method(py::to_text(name));
  if (!method) throw PythonError(PyExc_ValueError, fitting::messages::kUnknownMethod);
  return *method;
}

std::int64_t to_int64(PyObject* object) {
  const long long value = PyLong_AsLongLong(object);
  // -1 is both a valid value and the error mark, so only a pending exception tells them apart: a
  // Python -1 is returned, 2**63 raises OverflowError.
  if (value == -1 && PyErr_Occurred()) PythonError::fetch_and_throw();
  return value;
}

// The core takes empty weights for unit weights: weights given empty for
// points are weights of the wrong length, reported as the core reports one
// (after lengths of xs and ys that differ, which it checks first).
template <std::size_t N>
void refuse_empty_weights(const Columns<N>& columns, std::size_t weights) {
  // Must run after convert(), since a column not yet converted also reads as empty. With 5 xs, 5
  // ys and weights [] the weight message is raised; with 5 xs and 4 ys the lengths message; with
  // no xs the core decides.
  if (columns.absent(weights) || !columns[weights].empty() || columns[0].empty()) return;
  const bool lengths_differ = columns[0].size() != columns[1].size();
  throw PythonError(PyExc_ValueError, lengths_differ ? fitting::messages::kLengthsDiffer
                                                     : fitting::messages::kWeightLengthDiffers);
}

// The columns converted, copied where read in place, with signals heard.
template <std::size_t N>
void convert(Columns<N>& columns) {
  // Both lambdas share the same `columns`, so a rerun goes on from what is held: if ys stops for
  // SIGINT while being converted, xs has already been copied and is skipped.
  py::heeding_signals([&] { columns.convert(); }, [&] { columns.let_go_of_buffers(); });
}

// The computation, on the columns the call owns: without the interpreter
// lock where curvalo's own calls let go of it (without_lock.h), with the
// signal check installed, which takes the lock back for the handlers on the
// main thread.
template <class Compute>
std::invoke_result_t<Compute> computed(Compute&& compute) {
  // Declared before the lock is let go of, so the check stays installed until the lock is back. No
  // restart loop is needed as in convert(): the body reads owned memory, where a handler either
  // returns or ends the call.
  const cancellation::InterruptScope scope(&py::signal_check);
  return py::without_lock(std::forward<Compute>(compute));
}

PyRef circle_tuple(const fitting::CircleFit& c) {
  const auto& se = c.standard_errors;
  // "L" reads a long long from the variable arguments, hence the cast. "O" takes a reference of
  // its own, so the borrowed Py_True and Py_False need none here.
  return check_new(Py_BuildValue("(dddddddLO)", c.cx, c.cy, c.radius, c.rms, se[0], se[1], se[2],
                                 static_cast<long long>(c.iterations),
                                 c.converged ? Py_True : Py_False));
}

PyRef ellipse_tuple(const fitting::Ellipse& e) {
  return check_new(Py_BuildValue("(ddddd)", e.x, e.y, e.major_axis, e.minor_axis, e.angle));
}

// Copies the elements in native byte order without recording their type, which the reader has to
// know: three doubles become 24 bytes, an empty vector empty bytes.
template <class T>
PyRef bytes_of(const std::vector<T>& values) {
  return check_new(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(values.data()),
                                             static_cast<Py_ssize_t>(values.size() * sizeof(T))));
}

// A one-dimensional C-contiguous array of native 64-bit integers made by
// the package's own code (NumPy's int64), copied.
std::vector<std::int64_t> int64_array(PyObject* object) {
  Py_buffer view;
  if (PyObject_GetBuffer(object, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
    PythonError::fetch_and_throw();
  }
  // Set up only once the buffer has been obtained, so it never releases an unfilled view; it also
  // covers the throw below and a failed allocation.
  struct Release {
    Py_buffer* view;
    ~Release() { PyBuffer_Release(view); }
  } release{&view};
  // "l" is 8 bytes on 64-bit Linux but 4 on Windows, so the item size is tested too. Formats with
  // a byte-order prefix, such as "<q", are refused.
  const bool int64 = view.itemsize == 8 && view.format != nullptr &&
                     (std::strcmp(view.format, "q") == 0 || std::strcmp(view.format, "l") == 0);
  // Tested before shape[0] is read, which a zero-dimensional buffer does not have.
  if (view.ndim != 1 || !int64) throw PythonError(PyExc_TypeError, "expected an int64 array");
  std::vector<std::int64_t> values(static_cast<std::size_t>(view.shape[0]));
  if (!values.empty()) std::memcpy(values.data(), view.buf, values.size() * sizeof(std::int64_t));
  return values;
}

}  // namespace

PyObject* fit_circle(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    // Comes before any args[i] is read, as the array holds only nargs pointers.
    expect_arguments("fit_circle", nargs, 4);
    const fitting::CircleMethod method = method_of(args[3]);
    Columns<3> columns({"xs", "ys", "weights"}, {args[0], args[1], args[2]});
    convert(columns);
    refuse_empty_weights(columns, 2);
    const fitting::CircleFit circle = value_or_raise(
        computed([&] { return fitting::fit_circle(columns[0], columns[1], columns[2], method); }));
    return circle_tuple(circle).release();
  });
}

PyObject* fit_circles(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("fit_circles", nargs, 6);
    const fitting::CircleMethod method = method_of(args[4]);
    const unsigned threads = value_or_raise(fitting::resolve_workers(to_int64(args[5])));
    // Copied before convert(), which may run Python code: nothing that code does to the labels
    // array can then change the fit.
    const std::vector<std::int64_t> labels = int64_array(args[2]);
    // The weights are args[3] here, after the labels, yet still column 2.
    Columns<3> columns({"xs", "ys", "weights"}, {args[0], args[1], args[3]});
    convert(columns);
    refuse_empty_weights(columns, 2);
    const fitting::CircleFits fits = value_or_raise(computed([&] {
      return fitting::fit_circles(columns[0], columns[1], labels, columns[2], method, threads);
    }));
    const std::size_t clouds = fits.labels.size();
    PyRef errors_list = check_new(PyList_New(static_cast<Py_ssize_t>(clouds)));
    for (std::size_t k = 0; k < clouds; ++k) {
      // The list takes over the reference, hence release().
      PyList_SET_ITEM(errors_list.get(), static_cast<Py_ssize_t>(k),
                      py::to_python(fits.error[k]).release());
    }
    PyRef result = check_new(PyDict_New());
    auto put = [&](const char* key, PyRef value) {
      // The dict takes its own reference; `value` drops the caller's on return.
      if (PyDict_SetItemString(result.get(), key, value.get()) != 0) PythonError::fetch_and_throw();
    };
    put("labels", bytes_of(fits.labels));
    put("cx", bytes_of(fits.cx));
    put("cy", bytes_of(fits.cy));
    put("radius", bytes_of(fits.radius));
    put("rms", bytes_of(fits.rms));
    put("stderr_cx", bytes_of(fits.stderr_cx));
    put("stderr_cy", bytes_of(fits.stderr_cy));
    put("stderr_radius", bytes_of(fits.stderr_radius));
    put("iterations", bytes_of(fits.iterations));
    put("converged", bytes_of(fits.converged));
    put("error", std::move(errors_list));
    return result.release();
  });
}

PyObject* ransac_circle(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("ransac_circle", nargs, 6);
    fitting::RansacSettings settings;
    settings.threshold = py::to_double(args[2]);
    // Signed, so a negative count passes through to the core, whose error becomes a ValueError.
    settings.max_trials = to_int64(args[3]);
    settings.stop_probability = py::to_double(args[4]);
    settings.seed = py::to_uint64(args[5]);
    Columns<2> columns({"xs", "ys"}, {args[0], args[1]});
    convert(columns);
    const fitting::RansacFit found = value_or_raise(
        computed([&] { return fitting::ransac_circle(columns[0], columns[1], settings); }));
    PyRef circle = circle_tuple(found.circle);
    PyRef inliers = bytes_of(found.inliers);
    // PyTuple_Pack adds references of its own, so both PyRefs still drop theirs.
    return check_new(PyTuple_Pack(2, circle.get(), inliers.get())).release();
  });
}

PyObject* fit_ellipse(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("fit_ellipse", nargs, 2);
    Columns<2> columns({"xs", "ys"}, {args[0], args[1]});
    convert(columns);
    const fitting::Ellipse e =
        value_or_raise(computed([&] { return fitting::fit_ellipse(columns[0], columns[1]); }));
    return ellipse_tuple(e).release();
  });
}

PyObject* ellipse_from_opencv(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("ellipse_from_opencv", nargs, 5);
    // Braces evaluate left to right, so the first bad argument is the one reported.
    const fitting::OpenCvBox box{py::to_double(args[0]), py::to_double(args[1]),
                                 py::to_double(args[2]), py::to_double(args[3]),
                                 py::to_double(args[4])};
    return ellipse_tuple(value_or_raise(fitting::ellipse_from_opencv(box))).release();
  });
}

PyObject* ellipse_to_opencv(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("ellipse_to_opencv", nargs, 5);
    const fitting::Ellipse ellipse{py::to_double(args[0]), py::to_double(args[1]),
                                   py::to_double(args[2]), py::to_double(args[3]),
                                   py::to_double(args[4])};
    const fitting::OpenCvBox box = value_or_raise(fitting::ellipse_to_opencv(ellipse));
    // Nests the result as ((cx, cy), (width, height), angle), whereas ellipse_from_opencv takes
    // the same five numbers flat.
    return check_new(Py_BuildValue("((dd)(dd)d)", box.cx, box.cy, box.width, box.height,
                                   box.angle_degrees))
        .release();
  });
}

}  // namespace curvalo::py_fit
