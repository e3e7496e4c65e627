#include "coordinate_argument.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>

#include "cancellation/interrupt.h"
#include "container_export.h"
#include "contract/published.h"
#include "converters.h"
#include "py_error.h"

namespace curvalo::py {
namespace {

// Buffer formats converted natively: one struct character, optionally with
// a byte-order prefix that means this machine's order.
enum class Kind { kFloat, kSigned, kUnsigned, kBool, kOther };

Kind kind_of(const char* format, Py_ssize_t itemsize) {
  if (format == nullptr) return Kind::kOther;  // plain bytes
  const char order = format[0];
  if (order == '@' || order == '=' ||
      (order == '<' && std::endian::native == std::endian::little) ||
      ((order == '>' || order == '!') && std::endian::native == std::endian::big)) {
    ++format;
  }
  if (format[0] == '\0' || format[1] != '\0') return Kind::kOther;
  const bool int_size = itemsize == 1 || itemsize == 2 || itemsize == 4 || itemsize == 8;
  switch (format[0]) {
    case 'd':
    case 'f':
      return itemsize == 8 || itemsize == 4 ? Kind::kFloat : Kind::kOther;
    case 'b':
    case 'h':
    case 'i':
    case 'l':
    case 'q':
    case 'n':
      return int_size ? Kind::kSigned : Kind::kOther;
    case 'B':
    case 'H':
    case 'I':
    case 'L':
    case 'Q':
    case 'N':
      return int_size ? Kind::kUnsigned : Kind::kOther;
    case '?':
      return itemsize == 1 ? Kind::kBool : Kind::kOther;
    default:
      return Kind::kOther;
  }
}

template <class T>
T load(const char* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof value);  // exporters need not align their items
  return value;
}

// The value iterating the exporter and converting the item gives: floats
// widen exactly, integers round to nearest as int.__float__ does, a bool is
// 0 or 1.
double item_value(Kind kind, Py_ssize_t itemsize, const char* at) noexcept {
  switch (kind) {
    case Kind::kFloat:
      return itemsize == 8 ? load<double>(at) : static_cast<double>(load<float>(at));
    case Kind::kSigned:
      switch (itemsize) {
        case 1:
          return load<std::int8_t>(at);
        case 2:
          return load<std::int16_t>(at);
        case 4:
          return load<std::int32_t>(at);
        default:
          return static_cast<double>(load<std::int64_t>(at));
      }
    case Kind::kUnsigned:
      switch (itemsize) {
        case 1:
          return load<std::uint8_t>(at);
        case 2:
          return load<std::uint16_t>(at);
        case 4:
          return load<std::uint32_t>(at);
        default:
          return static_cast<double>(load<std::uint64_t>(at));
      }
    case Kind::kBool:
      return load<std::uint8_t>(at) != 0 ? 1.0 : 0.0;
    case Kind::kOther:
      break;
  }
  return 0.0;
}

// A type of an extension module, found in the loaded module and kept for the
// process once found, like the module's other caches. Until then only a type
// of the same name is looked up, in the module's namespace directly, so no
// Python code runs.
class ExtensionType {
 public:
  constexpr ExtensionType(const char* module, const char* name, const char* full_name)
      : module_(module), name_(name), full_name_(full_name) {}

  bool is(PyTypeObject* type) {
    if (type_ != nullptr) return type == type_;
    if (std::strcmp(type->tp_name, full_name_) != 0 || loaded() != type) return false;
    Py_INCREF(type);  // kept for the process
    type_ = type;
    return true;
  }

 private:
  PyTypeObject* loaded() {
    PyRef module_key = PyRef::steal(PyUnicode_InternFromString(module_));
    PyRef name_key = PyRef::steal(PyUnicode_InternFromString(name_));
    if (!module_key || !name_key) {
      PyErr_Clear();
      return nullptr;
    }
    PyObject* m = PyDict_GetItem(PyImport_GetModuleDict(), module_key.get());
    if (m == nullptr || !PyModule_Check(m)) return nullptr;
    PyObject* type = PyDict_GetItem(PyModule_GetDict(m), name_key.get());
    if (type == nullptr || !PyType_Check(type)) return nullptr;
    return reinterpret_cast<PyTypeObject*>(type);
  }

  const char* module_;
  const char* name_;
  const char* full_name_;
  PyTypeObject* type_ = nullptr;
};

// Exporters whose items, iterated, are their buffer's values. A subclass
// defined in Python (a NumPy masked array, say) may change iteration, so it
// is not one of them, whatever buffer it exports.
bool is_builtin_exporter(PyTypeObject* type) {
  if (type == &PyMemoryView_Type || type == &PyBytes_Type || type == &PyByteArray_Type) return true;
  static ExtensionType ndarray{"numpy", "ndarray", "numpy.ndarray"};
  static ExtensionType array{"array", "array", "array.array"};
  return ndarray.is(type) || array.is(type);
}

// A memoryview iterates only formats of native order and size, with no
// prefix or '@': it refuses '<d', '=d' and the like, and so must we.
bool iterates_format(PyTypeObject* type, const char* format) {
  if (type != &PyMemoryView_Type || format == nullptr) return true;
  return format[0] != '<' && format[0] != '>' && format[0] != '=' && format[0] != '!';
}

using BufferHandle = std::unique_ptr<Py_buffer, BufferRelease>;

// The one-dimensional buffer of a built-in exporter whose iteration gives
// its values, or null. A refused request is no error: iteration then
// decides. Acquiring the buffer of a built-in exporter runs no Python code.
BufferHandle native_buffer(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  if (!is_builtin_exporter(type)) return nullptr;
  auto view = std::make_unique<Py_buffer>();
  if (PyObject_GetBuffer(object, view.get(), PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
    PyErr_Clear();
    return nullptr;
  }
  BufferHandle held(view.release());
  if (held->ndim != 1 || kind_of(held->format, held->itemsize) == Kind::kOther ||
      !iterates_format(type, held->format)) {
    return nullptr;
  }
  return held;
}

bool in_place(const Py_buffer& view) {
  const auto address = reinterpret_cast<std::uintptr_t>(view.buf);
  return kind_of(view.format, view.itemsize) == Kind::kFloat && view.itemsize == sizeof(double) &&
         address % alignof(double) == 0 && view.strides[0] % Py_ssize_t{sizeof(double)} == 0;
}

std::vector<double> converted(const Py_buffer& view) {
  const Kind kind = kind_of(view.format, view.itemsize);
  std::vector<double> values(static_cast<std::size_t>(view.shape[0]));
  const char* base = static_cast<const char*>(view.buf);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] =
        item_value(kind, view.itemsize, base + static_cast<Py_ssize_t>(i) * view.strides[0]);
  }
  return values;
}

void reserve_from_hint(std::vector<double>& values, PyObject* sequence) {
  const Py_ssize_t hint = PySequence_Size(sequence);
  if (hint < 0) {
    PyErr_Clear();
    return;
  }
  // A __len__ may claim any size: reserve no more than a generous bound up
  // front (longer inputs grow as they are read), so a lie never asks the
  // allocator for exabytes.
  constexpr std::size_t kMaxReservedFromHint = std::size_t{1} << 24;
  try {
    values.reserve(std::min(static_cast<std::size_t>(hint), kMaxReservedFromHint));
  } catch (const std::exception&) {
    // A size hint larger than memory allows is only a hint: the values are
    // appended one by one all the same.
  }
}

// Lists and tuples are read in place; the size is re-read at every step, as
// their iterators do, because converting an item may run code that changes
// the sequence. The Ctrl-C check runs no Python code, so nothing changes the
// sequence between reading its size and reading the item.
template <bool kIsList>
void append_items(std::vector<double>& values, PyObject* sequence) {
  auto size = [&] { return kIsList ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence); };
  for (Py_ssize_t i = 0; i < size(); ++i) {
    cancellation::note_work(1);  // a long list answers Ctrl-C too
    PyObject* item = kIsList ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
    if (PyFloat_CheckExact(item)) {
      values.push_back(PyFloat_AS_DOUBLE(item));
    } else {
      PyRef held = PyRef::borrow(item);
      values.push_back(to_double(held.get()));
    }
  }
}

std::vector<double> iterated(PyObject* object) {
  std::vector<double> values;
  reserve_from_hint(values, object);
  if (PyList_CheckExact(object)) {
    append_items<true>(values, object);
  } else if (PyTuple_CheckExact(object)) {
    append_items<false>(values, object);
  } else {
    PyRef iterator = check_new(PyObject_GetIter(object));
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
      cancellation::note_work(1);
      values.push_back(to_double(item.get()));
    }
    if (PyErr_Occurred()) PythonError::fetch_and_throw();
  }
  return values;
}

template <bool kIsList>
bool all_exact_floats(PyObject* sequence) {
  const Py_ssize_t size = kIsList ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence);
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = kIsList ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
    if (!PyFloat_CheckExact(item)) return false;
  }
  return true;
}

}  // namespace

void BufferRelease::operator()(Py_buffer* view) const noexcept {
  PyBuffer_Release(view);
  delete view;
}

CoordinateArgument::CoordinateArgument(std::vector<double> values) noexcept
    : owned_(std::move(values)), view_(owned_) {}

bool CoordinateArgument::borrow(PyObject* object) {
  BufferHandle held = native_buffer(object);
  if (!held) return false;
  if (!in_place(*held)) {
    owned_ = converted(*held);
    view_ = owned_;
    return true;
  }
  view_ = circle_fit::Coordinates(static_cast<const double*>(held->buf),
                                  static_cast<std::size_t>(held->shape[0]),
                                  held->strides[0] / Py_ssize_t{sizeof(double)});
  buffer_.reset(held.release());
  return true;
}

void CoordinateArgument::detach() {
  if (!buffer_) return;
  std::vector<double> values(view_.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = view_[i];
  owned_ = std::move(values);
  view_ = owned_;
  buffer_.reset();
}

CoordinateArgument to_coordinate_argument(PyObject* object, CoordinateArgument* earlier) {
  auto before_python_code = [&] {
    if (earlier != nullptr) earlier->detach();
  };
  if (PyUnicode_Check(object)) {
    throw PythonError(PyExc_TypeError, contract::kStrIsNotCoordinates);
  }
  if (!PySequence_Check(object)) throw_type_error(object, contract::kSequenceTarget);
  const bool is_list = PyList_CheckExact(object);
  if (is_list || PyTuple_CheckExact(object)) {
    if (earlier != nullptr && earlier->borrows() &&
        !(is_list ? all_exact_floats<true>(object) : all_exact_floats<false>(object))) {
      before_python_code();
    }
    return CoordinateArgument(iterated(object));
  }
  CoordinateArgument argument;
  if (argument.borrow(object)) return argument;
  before_python_code();
  // A data library's column is read through the array it exports, when
  // iterating it would give that array's values.
  if (PyRef array = exported_array(object); array && argument.borrow(array.get())) return argument;
  return CoordinateArgument(iterated(object));
}

}  // namespace curvalo::py
