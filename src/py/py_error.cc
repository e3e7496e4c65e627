// Python exceptions as PythonError values, and the one place that takes the
// pending exception out of the interpreter or raises InternalFailure.
#include "py_error.h"

#include "cancellation/interrupt.h"
#include "contract/published.h"
#include "creation_lock.h"
#include "diagnostics/stderr_writer.h"
#include "signals.h"

namespace curvalo::py {
namespace {

// Created on first need and kept for the life of the process.
std::atomic<PyObject*> g_internal_failure_type{nullptr};
CreationMutex g_internal_failure_mutex;

// Null, with the interpreter's exception set, if the type cannot be made.
PyObject* internal_failure_type() noexcept {
  if (PyObject* found = g_internal_failure_type.load(std::memory_order_acquire)) return found;
  const CreationLock held(g_internal_failure_mutex);
  if (PyObject* found = g_internal_failure_type.load(std::memory_order_acquire)) return found;
  PyObject* created =
      PyErr_NewExceptionWithDoc("curvalo_runtime.InternalFailure", contract::kInternalFailureDoc,
                                PyExc_BaseException, nullptr);
  if (created == nullptr) return nullptr;
  // Creating a class can run Python code; keep whichever type was stored first.
  PyObject* expected = nullptr;
  if (!g_internal_failure_type.compare_exchange_strong(expected, created,
                                                       std::memory_order_acq_rel)) {
    Py_DECREF(created);
    return expected;
  }
  return created;
}

std::string utf8_or_empty(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = text != nullptr ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
  if (data == nullptr) {
    PyErr_Clear();
    return {};
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// Throws what the traceback module raised, which may be a signal handler's.
std::string format_traceback(PyObject* type, PyObject* value, PyObject* traceback) {
  PyRef module = check_new(PyImport_ImportModule("traceback"));
  PyRef lines =
      check_new(PyObject_CallMethod(module.get(), "format_exception", "OOO", type,
                                    value ? value : Py_None, traceback ? traceback : Py_None));
  PyRef empty = check_new(PyUnicode_FromString(""));
  PyRef joined = check_new(PyUnicode_Join(empty.get(), lines.get()));
  return utf8_or_empty(joined.get());
}

// Runs `report`, which writes to standard error, with the check installed
// (entry points run it after the call's own check is gone), so that a
// signal handler can end a write that blocks. True if it ended; otherwise
// what the handler raised is pending, and ends the call in place of the
// failure reported.
template <class Report>
bool reported(Report&& report) noexcept {
  try {
    const cancellation::InterruptScope scope(&signal_check);
    report();
    return true;
  } catch (PythonError& error) {
    error.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (...) {
    // Interrupted cannot come over memory the call owns; nothing else is
    // thrown by a write.
    return true;
  }
  return false;
}

}  // namespace

PythonError::PythonError(PyRef type, PyRef value, PyRef traceback, bool normalized) noexcept
    : type_(std::move(type)),
      value_(std::move(value)),
      traceback_(std::move(traceback)),
      normalized_(normalized) {}

PythonError::PythonError(PyObject* type, std::string_view message)
    : type_(PyRef::borrow(type)), normalized_(false) {
  value_ = PyRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!value_) fetch_and_throw();
}

PythonError PythonError::raised(PyRef exception) noexcept {
  PyRef type = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
  return PythonError(std::move(type), std::move(exception), PyRef(), true);
}

PythonError PythonError::fetch() {
#if PY_VERSION_HEX >= 0x030C0000
  // 3.12 and newer hold the pending exception as one normalized instance,
  // its traceback attached.
  PyRef owned_value = PyRef::steal(PyErr_GetRaisedException());
  if (!owned_value) {
    return PythonError(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  PyRef owned_type = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(owned_value.get())));
  PyRef owned_traceback = PyRef::steal(PyException_GetTraceback(owned_value.get()));
#else
  PyObject *fetched_type = nullptr, *fetched_value = nullptr, *fetched_traceback = nullptr;
  PyErr_Fetch(&fetched_type, &fetched_value, &fetched_traceback);
  if (fetched_type == nullptr) {
    Py_XDECREF(fetched_value);
    Py_XDECREF(fetched_traceback);
    return PythonError(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  PyErr_NormalizeException(&fetched_type, &fetched_value, &fetched_traceback);
  PyRef owned_type = PyRef::steal(fetched_type), owned_value = PyRef::steal(fetched_value),
        owned_traceback = PyRef::steal(fetched_traceback);
#endif
  return PythonError(std::move(owned_type), std::move(owned_value), std::move(owned_traceback),
                     true);
}

void PythonError::fetch_and_throw() { throw fetch(); }

void PythonError::fetch_and_throw_as_cause(PyObject* type, const std::string& message) {
  PythonError cause = fetch();
  // Every reference is owned, so a failure on the way leaks nothing.
  PyRef error = check_new(PyObject_CallFunction(type, "s", message.c_str()));
  if (cause.normalized_) {
    if (cause.traceback_) PyException_SetTraceback(cause.value_.get(), cause.traceback_.get());
    PyException_SetCause(error.get(), cause.value_.release());  // steals the reference
  }
  throw raised(std::move(error));
}

bool PythonError::is_internal_failure() const noexcept {
  // Python code can only raise the type once it exists: the check creates none.
  PyObject* failure_type = g_internal_failure_type.load(std::memory_order_acquire);
  return normalized_ && failure_type != nullptr && type_.get() == failure_type;
}

void PythonError::resume_internal_failure() noexcept {
  std::string text;
  const bool ended = reported([&] {
    PyRef text_object = PyRef::steal(value_ ? PyObject_Str(value_.get()) : nullptr);
    if (!text_object) PyErr_Clear();
    text = utf8_or_empty(text_object.get());
    std::string banner =
        "curvalo: resuming an internal failure raised by Python code it called\n"
        "Python stack trace below:\n";
    banner += format_traceback(type_.get(), value_.get(), traceback_.get());
    diagnostics::write_stderr(banner);
  });
  if (ended) raise_internal_failure(text);
}

void report_and_raise_internal_failure(const char* text) noexcept {
  if (reported([&] { errors::report_failure(text); })) raise_internal_failure(text);
}

void PythonError::name_argument(std::string_view parameter) {
  if (type_.get() != PyExc_TypeError) return;
  std::string start(contract::kArgumentNamed);
  start += parameter;
  start += contract::kArgumentNamedEnd;
  PyRef message =
      check_new(PyUnicode_FromFormat("%s%S", start.c_str(), value_ ? value_.get() : Py_None));
  if (!normalized_) {
    value_ = std::move(message);
    traceback_ = PyRef();
    return;
  }
  PyRef renamed = check_new(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  // The new error keeps the original's own cause, not the original itself.
  if (PyObject* cause = PyException_GetCause(value_.get())) {
    PyException_SetCause(renamed.get(), cause);
  }
  value_ = std::move(renamed);
  traceback_ = PyRef();
}

void PythonError::restore() noexcept {
  if (normalized_) {
#if PY_VERSION_HEX >= 0x030C0000
    // As PyErr_Restore did: the instance is raised with traceback_, none
    // when it is empty (a renamed error starts without one).
    if (PyException_SetTraceback(value_.get(), traceback_ ? traceback_.get() : Py_None) != 0) {
      return;  // not a traceback: that TypeError is pending instead
    }
    PyErr_SetRaisedException(value_.release());
#else
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
#endif
  } else {
    PyErr_SetObject(type_.get(), value_.get());
  }
}

void throw_type_error(PyObject* object, std::string_view target) {
  PyRef qualname = PyRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
  std::string type_name;
  if (qualname && PyUnicode_Check(qualname.get())) {
    type_name = utf8_or_empty(qualname.get());
  } else {
    PyErr_Clear();
    type_name = contract::kUnknownTypeName;
  }
  std::string message = "'" + type_name;
  message += contract::kCannotBeConverted;
  message += target;
  message += "'";
  throw PythonError(PyExc_TypeError, message);
}

void raise_internal_failure(const std::string& text) noexcept {
  PyObject* type = internal_failure_type();
  if (type == nullptr) return;  // the reason it could not be created is pending
  PyRef message = PyRef::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (!message) return;
  PyErr_SetObject(type, message.get());
}

}  // namespace curvalo::py
