// The functions of curvalo_fit._core: convert the coordinates as curvalo
// does, into storage the call owns; compute without the interpreter lock;
// build the plain results that the package's Python code wraps.
#include "fit_functions.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "columns.h"
#include "converters.h"
#include "fit/circle_fit.h"
#include "fit/ellipse_fit.h"
#include "fit/ransac.h"
#include "signals.h"
#include "without_lock.h"

namespace curvalo::py_fit {
namespace {

using py::check_new;
using py::PyRef;
using py::PythonError;

void expect_arguments(const char* name, Py_ssize_t nargs, Py_ssize_t expected) {
  if (nargs != expected) {
    throw PythonError(PyExc_TypeError, std::string(name) + "() takes " + std::to_string(expected) +
                                           " positional arguments");
  }
}

template <class T>
T value_or_raise(errors::Expected<T, errors::InvalidArgument>&& result) {
  if (!result) throw PythonError(PyExc_ValueError, result.error().message);
  return std::move(result).value();
}

fit::CircleMethod method_of(PyObject* code) {
  switch (py::to_uint64(code)) {
    case 0:
      return fit::CircleMethod::kGeometric;
    case 1:
      return fit::CircleMethod::kHyper;
    case 2:
      return fit::CircleMethod::kTaubin;
    default:
      throw PythonError(PyExc_ValueError, "unknown method code");
  }
}

// The columns converted, copied where read in place, with signals heard.
template <std::size_t N>
void convert(Columns<N>& columns) {
  py::heeding_signals([&] { columns.convert(); }, [&] { columns.let_go_of_buffers(); });
}

PyRef circle_tuple(const fit::CircleFit& c) {
  return check_new(Py_BuildValue("(dddddddiO)", c.cx, c.cy, c.radius, c.rms, c.stderr[0],
                                 c.stderr[1], c.stderr[2], c.iterations,
                                 c.converged ? Py_True : Py_False));
}

template <class T>
PyRef bytes_of(const std::vector<T>& values) {
  return check_new(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(values.data()),
                                             static_cast<Py_ssize_t>(values.size() * sizeof(T))));
}

// A one-dimensional C-contiguous array of 64-bit integers made by the
// package's own code, copied.
std::vector<std::int64_t> int64_array(PyObject* object) {
  Py_buffer view;
  if (PyObject_GetBuffer(object, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
    PythonError::fetch_and_throw();
  }
  struct Release {
    Py_buffer* view;
    ~Release() { PyBuffer_Release(view); }
  } release{&view};
  const bool int64 = view.itemsize == 8 && view.format != nullptr &&
                     (std::strcmp(view.format, "q") == 0 || std::strcmp(view.format, "l") == 0 ||
                      std::strcmp(view.format, "<q") == 0 || std::strcmp(view.format, "<l") == 0);
  if (view.ndim != 1 || !int64) throw PythonError(PyExc_TypeError, "expected an int64 array");
  std::vector<std::int64_t> values(static_cast<std::size_t>(view.shape[0]));
  if (!values.empty()) std::memcpy(values.data(), view.buf, values.size() * sizeof(std::int64_t));
  return values;
}

// The clouds of a batch: point order[starts[k]] to order[starts[k + 1] - 1]
// make cloud k, in the order they appear.
struct Batch {
  std::span<const double> xs, ys, weights;
  std::vector<std::int64_t> order, starts;
  fit::CircleMethod method;

  std::size_t clouds() const noexcept { return starts.size() - 1; }
};

struct CloudResults {
  std::vector<double> values;  // cx, cy, radius, rms per cloud
  std::vector<std::uint8_t> converged;
  std::vector<std::string> errors;
};

// One cloud gathered into contiguous storage and fitted as fit_circle fits
// it, so that its bits are those of fit_circle on that cloud alone.
void fit_cloud(const Batch& batch, std::size_t k, std::vector<double>& x, std::vector<double>& y,
               std::vector<double>& w, CloudResults& out) {
  const auto begin = static_cast<std::size_t>(batch.starts[k]);
  const auto end = static_cast<std::size_t>(batch.starts[k + 1]);
  x.clear();
  y.clear();
  w.clear();
  for (std::size_t i = begin; i < end; ++i) {
    const auto point = static_cast<std::size_t>(batch.order[i]);
    x.push_back(batch.xs[point]);
    y.push_back(batch.ys[point]);
    if (!batch.weights.empty()) w.push_back(batch.weights[point]);
  }
  auto fitted = fit::fit_circle(x, y, w, batch.method);
  double* values = &out.values[4 * k];
  if (fitted) {
    const fit::CircleFit& c = fitted.value();
    values[0] = c.cx;
    values[1] = c.cy;
    values[2] = c.radius;
    values[3] = c.rms;
    out.converged[k] = c.converged ? 1 : 0;
  } else {
    std::fill(values, values + 4, std::numeric_limits<double>::quiet_NaN());
    out.converged[k] = 0;
    out.errors[k] = fitted.error().message;
  }
}

// The clouds fitted by `workers` threads, this one among them: each takes
// the next block of clouds. The calling thread hears signals (when it is the
// main thread); an exception on any thread stops the others at their next
// block and is thrown here once all have joined.
CloudResults fit_batch(const Batch& batch, std::size_t workers) {
  const std::size_t clouds = batch.clouds();
  CloudResults out{std::vector<double>(4 * clouds), std::vector<std::uint8_t>(clouds),
                   std::vector<std::string>(clouds)};
  constexpr std::size_t kBlock = 16;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      std::vector<double> x, y, w;
      while (!stop.load(std::memory_order_relaxed)) {
        const std::size_t first = next.fetch_add(kBlock, std::memory_order_relaxed);
        if (first >= clouds) break;
        for (std::size_t k = first; k < std::min(clouds, first + kBlock); ++k) {
          fit_cloud(batch, k, x, y, w, out);
        }
      }
    } catch (...) {
      stop = true;
      const std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (...) {
    stop = true;
    for (auto& thread : threads) thread.join();
    throw;
  }
  work();
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return out;
}

}  // namespace

void remember_main_thread() {
  PyRef threading = check_new(PyImport_ImportModule("threading"));
  PyRef main = check_new(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
  PyRef ident = check_new(PyObject_GetAttrString(main.get(), "ident"));
  const unsigned long value = PyLong_AsUnsignedLong(ident.get());
  if (PyErr_Occurred()) PythonError::fetch_and_throw();
  set_main_thread(value);
}

PyObject* fit_circle(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("fit_circle", nargs, 4);
    const fit::CircleMethod method = method_of(args[3]);
    Columns<3> columns({"xs", "ys", "weights"}, {args[0], args[1], args[2]});
    convert(columns);
    const fit::CircleFit circle = value_or_raise(without_lock(
        [&] { return fit::fit_circle(columns[0], columns[1], columns[2], method); }));
    return circle_tuple(circle).release();
  });
}

PyObject* fit_circles(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("fit_circles", nargs, 7);
    Batch batch;
    batch.method = method_of(args[5]);
    const std::uint64_t workers = py::to_uint64(args[6]);
    batch.order = int64_array(args[3]);
    batch.starts = int64_array(args[4]);
    Columns<3> columns({"xs", "ys", "weights"}, {args[0], args[1], args[2]});
    convert(columns);
    batch.xs = columns[0];
    batch.ys = columns[1];
    batch.weights = columns[2];
    const std::size_t n = batch.order.size();
    if (batch.xs.size() != n || batch.ys.size() != n ||
        (!columns.absent(2) && batch.weights.size() != n)) {
      std::string message = "xs, ys";
      message += columns.absent(2) ? " and labels" : ", labels and weights";
      message += " differ in length (" + std::to_string(batch.xs.size()) + ", " +
                 std::to_string(batch.ys.size()) + ", " + std::to_string(n);
      if (!columns.absent(2)) message += ", " + std::to_string(batch.weights.size());
      message += ")";
      throw PythonError(PyExc_ValueError, message);
    }
    const bool consistent =
        !batch.starts.empty() && batch.starts.front() == 0 &&
        batch.starts.back() == static_cast<std::int64_t>(n) &&
        std::is_sorted(batch.starts.begin(), batch.starts.end()) &&
        std::all_of(batch.order.begin(), batch.order.end(),
                    [&](std::int64_t i) { return i >= 0 && i < static_cast<std::int64_t>(n); });
    if (!consistent) errors::fail("fit_circles: inconsistent cloud order");
    const std::size_t threads =
        std::max<std::size_t>(1, std::min<std::size_t>(workers, batch.clouds()));
    CloudResults results = without_lock([&] { return fit_batch(batch, threads); });
    PyRef errors_list = check_new(PyList_New(static_cast<Py_ssize_t>(batch.clouds())));
    for (std::size_t k = 0; k < batch.clouds(); ++k) {
      PyObject* text = py::to_python(results.errors[k]).release();
      PyList_SET_ITEM(errors_list.get(), static_cast<Py_ssize_t>(k), text);
    }
    PyRef values = bytes_of(results.values);
    PyRef converged = bytes_of(results.converged);
    return check_new(PyTuple_Pack(3, values.get(), converged.get(), errors_list.get())).release();
  });
}

PyObject* ransac_circle(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("ransac_circle", nargs, 6);
    const double threshold = py::to_double(args[2]);
    const std::uint64_t max_trials = py::to_uint64(args[3]);
    const double stop_probability = py::to_double(args[4]);
    const std::uint64_t seed = py::to_uint64(args[5]);
    Columns<2> columns({"xs", "ys"}, {args[0], args[1]});
    convert(columns);
    const fit::RansacFit found = value_or_raise(without_lock([&] {
      return fit::ransac_circle(columns[0], columns[1], threshold, max_trials, stop_probability,
                                seed);
    }));
    PyRef circle = circle_tuple(found.circle);
    PyRef inliers = bytes_of(found.inliers);
    return check_new(PyTuple_Pack(2, circle.get(), inliers.get())).release();
  });
}

PyObject* fit_ellipse(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept {
  return py::guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    expect_arguments("fit_ellipse", nargs, 2);
    Columns<2> columns({"xs", "ys"}, {args[0], args[1]});
    convert(columns);
    const fit::EllipseFit e =
        value_or_raise(without_lock([&] { return fit::fit_ellipse(columns[0], columns[1]); }));
    return check_new(Py_BuildValue("(ddddd)", e.cx, e.cy, e.major, e.minor, e.angle)).release();
  });
}

}  // namespace curvalo::py_fit
