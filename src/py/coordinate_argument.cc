// Coordinate lists from Python objects: a buffer of native doubles read in
// place, any other buffer or sequence or iterable converted into owned storage.
#include "coordinate_argument.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <type_traits>

#include "cancellation/interrupt.h"
#include "cancellation/pieces.h"
#include "container_export.h"
#include "contract/published.h"
#include "converters.h"
#include "foreign_types.h"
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

// Exporters whose items, iterated, are their buffer's values. A subclass
// defined in Python (a NumPy masked array, say) may change iteration, so it
// is not one of them, whatever buffer it exports.
bool is_builtin_exporter(PyTypeObject* type) {
  if (type == &PyMemoryView_Type || type == &PyBytes_Type || type == &PyByteArray_Type) return true;
  static KeptForeignType ndarray{{"numpy", "ndarray", "numpy.ndarray"}};
  static KeptForeignType array{{"array", "array", "array.array"}};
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

// Every item of the buffer as the value iterating the exporter and
// converting the item gives: floats widen exactly, integers round to
// nearest as int.__float__ does, a bool is 0 or 1. A pass over the caller's
// memory, checked piece by piece, one kind of item per loop.
template <class T>
void convert_items(const char* base, Py_ssize_t stride, Values& values) {
  cancellation::CallerMemoryPass pass(values.size(), true);
  cancellation::in_pieces(
      0, values.size(), 1,
      [&](std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) {
          const char* at = base + static_cast<Py_ssize_t>(i) * stride;
          if constexpr (std::is_same_v<T, bool>) {
            values[i] = load<std::uint8_t>(at) != 0 ? 1.0 : 0.0;
          } else {
            values[i] = static_cast<double>(load<T>(at));
          }
        }
      },
      pass);
}

// Fills `values`, of the buffer's size, in place: a pass that a SIGINT
// stops leaves the storage to be used again.
void convert_into(const Py_buffer& view, Values& values) {
  const Kind kind = kind_of(view.format, view.itemsize);
  const char* base = static_cast<const char*>(view.buf);
  const Py_ssize_t stride = view.strides[0];
  switch (kind) {
    case Kind::kFloat:
      if (view.itemsize == 8) {
        convert_items<double>(base, stride, values);
      } else {
        convert_items<float>(base, stride, values);
      }
      break;
    case Kind::kSigned:
      switch (view.itemsize) {
        case 1:
          convert_items<std::int8_t>(base, stride, values);
          break;
        case 2:
          convert_items<std::int16_t>(base, stride, values);
          break;
        case 4:
          convert_items<std::int32_t>(base, stride, values);
          break;
        default:
          convert_items<std::int64_t>(base, stride, values);
      }
      break;
    case Kind::kUnsigned:
      switch (view.itemsize) {
        case 1:
          convert_items<std::uint8_t>(base, stride, values);
          break;
        case 2:
          convert_items<std::uint16_t>(base, stride, values);
          break;
        case 4:
          convert_items<std::uint32_t>(base, stride, values);
          break;
        default:
          convert_items<std::uint64_t>(base, stride, values);
      }
      break;
    case Kind::kBool:
      convert_items<bool>(base, stride, values);
      break;
    case Kind::kOther:
      break;
  }
}

void reserve_from_hint(Values& values, PyObject* sequence) {
  const Py_ssize_t hint = PySequence_Size(sequence);
  if (hint < 0) {
    // An error of __len__ is discarded as a length hint's is, but not what
    // is no error of the program's: KeyboardInterrupt, SystemExit.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) PythonError::fetch_and_throw();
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

// Grows full storage to twice its capacity. The copy counts its work, so a
// long conversion answers signals inside its growth copies too (their
// handlers may run: the values are the call's own).
[[gnu::cold]] void grow(Values& values) {
  Values bigger;
  bigger.reserve(std::max(std::size_t{16}, values.capacity() * 2));
  cancellation::in_pieces(0, values.size(), 1, [&](std::size_t start, std::size_t end) {
    bigger.insert(bigger.end(), values.begin() + static_cast<std::ptrdiff_t>(start),
                  values.begin() + static_cast<std::ptrdiff_t>(end));
  });
  values.swap(bigger);
}

void append(Values& values, double value) {
  if (values.size() == values.capacity()) [[unlikely]]
    grow(values);
  values.push_back(value);
}

// Lists and tuples are read item by item; the size is re-read at every step,
// as their iterators do, because converting an item, or a signal handler
// run by the check, may change the sequence: the check comes first, then the
// size, then the item.
template <bool kIsList>
void append_items(Values& values, PyObject* sequence) {
  auto size = [&] { return kIsList ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence); };
  for (Py_ssize_t i = 0;; ++i) {
    cancellation::note_work(1);  // a long list answers signals too
    if (i >= size()) break;
#ifdef Py_GIL_DISABLED
    // Another thread may shrink the list at any moment: the item is taken
    // with a reference of its own, and an index past the end ends the list.
    if constexpr (kIsList) {
      PyRef held = PyRef::steal(PyList_GetItemRef(sequence, i));
      if (!held) {
        PyErr_Clear();
        break;
      }
      append(values, to_double(held.get()));
      continue;
    }
#endif
    PyObject* item = kIsList ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
    if (PyFloat_CheckExact(item)) {
      append(values, PyFloat_AS_DOUBLE(item));
    } else {
      PyRef held = PyRef::borrow(item);
      append(values, to_double(held.get()));
    }
  }
}

Values iterated(PyObject* object) {
  Values values;
  reserve_from_hint(values, object);
  if (PyList_CheckExact(object)) {
    append_items<true>(values, object);
  } else if (PyTuple_CheckExact(object)) {
    append_items<false>(values, object);
  } else {
    PyRef iterator = check_new(PyObject_GetIter(object));
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
      cancellation::note_work(1);
      append(values, to_double(item.get()));
    }
    if (PyErr_Occurred()) PythonError::fetch_and_throw();
  }
  return values;
}

}  // namespace

Values faulted_storage(std::size_t count) {
  Values values(count);
  constexpr std::size_t kPerPage = 4096 / sizeof(double);
  // Pieces start on multiples of a page's values, so the writes stay a page
  // apart across them.
  static_assert(cancellation::kPieceItems % kPerPage == 0);
  cancellation::in_pieces(0, count, 1, [&](std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; i += kPerPage) values[i] = 0.0;
  });
  return values;
}

void BufferRelease::operator()(Py_buffer* view) const noexcept {
  PyBuffer_Release(view);
  delete view;
}

CoordinateArgument::CoordinateArgument(Values values) noexcept
    : owned_(std::move(values)), view_(std::span<const double>(owned_)) {}

bool CoordinateArgument::borrow(PyObject* object, Values* storage) {
  BufferHandle held = native_buffer(object);
  if (!held) return false;
  if (!in_place(*held)) {
    const auto size = static_cast<std::size_t>(held->shape[0]);
    if (storage != nullptr && storage->size() != size) {
      wanted_ = size;  // the buffer is let go of unread
      return true;
    }
    Values own_storage;
    Values& values = storage != nullptr ? *storage : own_storage;
    if (storage == nullptr) values = Values(size);
    convert_into(*held, values);
    owned_ = std::move(values);
    view_ = std::span<const double>(owned_);
    return true;
  }
  view_ = circle_fit::Coordinates(static_cast<const double*>(held->buf),
                                  static_cast<std::size_t>(held->shape[0]),
                                  held->strides[0] / Py_ssize_t{sizeof(double)},
                                  /*caller_memory=*/true);
  buffer_.reset(held.release());
  return true;
}

void CoordinateArgument::detach(Values& storage) {
  if (!buffer_) return;
  if (storage.size() != view_.size()) storage = Values(view_.size());
  {
    cancellation::CallerMemoryPass pass(storage.size(), true);
    cancellation::in_pieces(
        0, storage.size(), 1,
        [&](std::size_t start, std::size_t end) {
          for (std::size_t i = start; i < end; ++i) storage[i] = view_[i];
        },
        pass);
  }
  owned_ = std::move(storage);
  view_ = std::span<const double>(owned_);
  buffer_.reset();
}

CoordinateArgument to_coordinate_argument(PyObject* object, CoordinateArgument* earlier,
                                          PyObject* exported, Values* storage) {
  auto before_python_code = [&] {
    if (earlier != nullptr) earlier->detach();
  };
  if (PyUnicode_Check(object)) {
    throw PythonError(PyExc_TypeError, contract::kStrIsNotCoordinates);
  }
  if (!PySequence_Check(object)) throw_type_error(object, contract::kSequenceTarget);
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    before_python_code();
    return CoordinateArgument(iterated(object));
  }
  CoordinateArgument argument;
  if (argument.borrow(object, storage)) return argument;
  // A data library's column is read through the array it exports, when
  // iterating it would give that array's values.
  if (exported != nullptr && argument.borrow(exported, storage)) return argument;
  before_python_code();
  return CoordinateArgument(iterated(object));
}

PyRef coordinate_export(PyObject* object) {
  if (PyUnicode_Check(object) || !PySequence_Check(object)) return PyRef();
  return exported_array(object);
}

}  // namespace curvalo::py
