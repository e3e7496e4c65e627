// How failures cross the binding layer: a Python exception travels as a
// PythonError until the entry point restores it; an internal failure of the
// core travels as errors::InternalFailure, and one raised by Python code the
// call ran travels as a PythonError and is resumed at the entry point (with
// its report on standard error). Every entry point is made by
// `guarded`, the only place where either is turned into interpreter state.
// Only py_error.cc takes the pending exception out of the interpreter (the
// calls for that differ from Python 3.12 on).
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "errors/internal_failure.h"
#include "py_ref.h"

namespace curvalo::py {

class PythonError : public std::exception {
 public:
  // A new exception `type(message)`, raised when the entry point returns.
  PythonError(PyObject* type, std::string_view message);

  // An exception instance built by the binding, raised as it is.
  static PythonError raised(PyRef exception) noexcept;

  // Takes the interpreter's pending exception after a C API call signalled
  // failure and throws it as a PythonError.
  [[noreturn]] static void fetch_and_throw();

  // Takes the pending exception, as fetch_and_throw does, and throws instead
  // a new `type(message)` whose __cause__ it is, its traceback kept.
  [[noreturn]] static void fetch_and_throw_as_cause(PyObject* type, const std::string& message);

  // Prefixes a TypeError with the name of the argument being converted;
  // other exceptions pass unchanged.
  void name_argument(std::string_view parameter);

  // True for an InternalFailure that Python code run by the call raised.
  bool is_internal_failure() const noexcept;

  // Hands the exception back to the interpreter.
  void restore() noexcept;

  // The round trip of an InternalFailure raised by Python code the call ran:
  // writes the report (the failure's text and its Python stack trace) to
  // standard error and raises InternalFailure anew, with the same text. A
  // signal handler's exception that ends the report is raised instead.
  void resume_internal_failure() noexcept;

  const char* what() const noexcept override { return "Python exception"; }

 private:
  PythonError(PyRef type, PyRef value, PyRef traceback, bool normalized) noexcept;

  // The pending exception; a SystemError when none is pending.
  static PythonError fetch();

  PyRef type_;
  PyRef value_;
  PyRef traceback_;
  bool normalized_;  // value_ is an exception instance, not a constructor argument
};

// Throws the pending Python exception when `result` signals failure.
inline PyObject* check(PyObject* result) {
  if (result == nullptr) PythonError::fetch_and_throw();
  return result;
}
inline PyRef check_new(PyObject* result) { return PyRef::steal(check(result)); }

// The TypeError "'<qualname>' object cannot be converted to '<target>'".
[[noreturn]] void throw_type_error(PyObject* object, std::string_view target);

// Sets InternalFailure(text) as the pending exception.
void raise_internal_failure(const std::string& text) noexcept;

// Writes the failure report for `text` to standard error, then sets
// InternalFailure(text); a signal handler's exception that ends the write
// is set instead.
void report_and_raise_internal_failure(const char* text) noexcept;

// Runs an entry point's body; every C++ exception ends here and becomes the
// Python exception it stands for, and `failure` is returned. Signals are
// heard elsewhere (signals.h): this mapping is all there is to it.
template <class Body, class Result = std::invoke_result_t<Body>>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (PythonError& error) {
    if (error.is_internal_failure()) {
      error.resume_internal_failure();
    } else {
      error.restore();
    }
  } catch (const errors::InternalFailure& failure_) {
    raise_internal_failure(failure_.text());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& other) {
    report_and_raise_internal_failure(other.what());
  } catch (...) {
    report_and_raise_internal_failure("unknown native exception");
  }
  return failure;
}

}  // namespace curvalo::py
