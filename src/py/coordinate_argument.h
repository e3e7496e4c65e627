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

// Storage for `count` values with each page written once: a pass that fills
// it from the caller's memory then takes no page faults, which cost far
// more than the copy (on the 15-core AMD EPYC machine, 2027-01-03: 93 ms
// against 11 ms for 2 x 10^7 doubles). It counts its work, and its checks
// run the signal handlers: call it only while no view of the caller's
// memory is held.
Values faulted_storage(std::size_t count);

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

  // Copies values read in place into owned storage and releases the
  // exporter, so that Python code run afterwards cannot change them. The
  // copy is a pass over the caller's memory, into `storage` if it has the
  // size (storage faulted in beforehand makes it a pass at the speed of
  // memory), else into storage of its own; `storage` is taken only once
  // the pass has ended, so a pass that a SIGINT stops leaves it for the
  // next.
  void detach(Values& storage);
  void detach() {
    Values storage;
    detach(storage);
  }

  // Reads a one-dimensional buffer of native doubles in place, or converts
  // another one-dimensional buffer, into `storage` when given; false, with
  // nothing held, for any other object. A `storage` of another size than
  // the buffer's is left as it is, and nothing is read: wanted() then says
  // the size it must have.
  bool borrow(PyObject* object, Values* storage = nullptr);

  // The size of storage a conversion is waiting for; 0 once converted.
  std::size_t wanted() const noexcept { return wanted_; }

 private:
  std::unique_ptr<Py_buffer, BufferRelease> buffer_;
  Values owned_;
  circle_fit::Coordinates view_;
  std::size_t wanted_ = 0;
};

// The coordinate-list conversion: a str is refused, a non-sequence is the
// type error with target "Sequence"; the values are those that iterating the
// object and converting each item gives. `exported` is the object's
// coordinate_export(), or null: a column is read through that array. A
// buffer of another type is converted into `storage`, when given, and only
// if it has the size (CoordinateArgument::wanted).
// `earlier`, when given, is an argument converted before this one: whatever
// it reads in place is copied into owned storage before any step of this
// conversion that may run Python code (a conversion by iteration, whose
// checks also run signal handlers), since that code may free or rewrite it.
CoordinateArgument to_coordinate_argument(PyObject* object, CoordinateArgument* earlier = nullptr,
                                          PyObject* exported = nullptr, Values* storage = nullptr);

// The NumPy array a data library's column exports (container_export.h), or
// null. Taking it runs Python code, so a call takes it for every argument
// before it reads any: then two columns are both read in place, and no
// Python code runs between the reads.
PyRef coordinate_export(PyObject* object);

}  // namespace curvalo::py
