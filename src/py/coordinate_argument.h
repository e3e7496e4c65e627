// Coordinate lists from Python objects: buffers of native doubles from
// built-in exporters are read in place for the call, everything else is
// converted into storage the argument owns.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "circle_fit/coordinates.h"
#include "py_ref.h"

namespace curvalo::py {

// Storage for converted values. Its elements are not zero-filled when it is
// sized: every one is written before it is read, and a pass that fills
// hundreds of megabytes at once would be a wait no signal check interrupts.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}  // NOLINT
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using Values = std::vector<double, UninitializedAllocator<double>>;

// Releases an exporter's buffer and frees its record.
struct BufferRelease {
  void operator()(Py_buffer* view) const noexcept;
};

class CoordinateArgument {
 public:
  CoordinateArgument() = default;
  explicit CoordinateArgument(Values values) noexcept;

  circle_fit::Coordinates view() const noexcept { return view_; }
  bool borrows() const noexcept { return buffer_ != nullptr; }
  // Read from a buffer (in place or converted), which can be read again;
  // otherwise converted by iteration, which may have run Python code.
  bool from_buffer() const noexcept { return from_buffer_; }

  // Copies values read in place into owned storage and releases the
  // exporter, so that Python code run afterwards cannot change them. The
  // copy is a pass over the caller's memory.
  void detach();

  // Reads a one-dimensional buffer of native doubles in place; false, with
  // nothing held, for any other object.
  bool borrow(PyObject* object);

 private:
  std::unique_ptr<Py_buffer, BufferRelease> buffer_;
  Values owned_;
  circle_fit::Coordinates view_;
  bool from_buffer_ = false;
};

// The coordinate-list conversion: a str is refused, a non-sequence is the
// type error with target "Sequence"; the values are those that iterating the
// object and converting each item gives. `earlier`, when given, is an
// argument converted before this one: whatever it reads in place is copied
// into owned storage before any step of this conversion that may run Python
// code (a conversion by iteration, whose checks also run signal handlers),
// since that code may free or rewrite it.
CoordinateArgument to_coordinate_argument(PyObject* object, CoordinateArgument* earlier = nullptr);

}  // namespace curvalo::py
