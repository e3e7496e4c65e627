// The machinery shared by the module's classes: an instance is the object
// header, one native record and a borrow state; the type is a heap type
// built from a table of fields. Each class supplies a ClassDef.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "arguments.h"
#include "contract/published.h"
#include "converters.h"
#include "creation_lock.h"
#include "critical_section.h"
#include "py_error.h"

namespace curvalo::py {

// A field value after conversion and before it is stored.
using FieldValue = std::variant<double, std::uint64_t, std::int8_t, std::string>;

template <class Native>
struct FieldDef {
  const char* name;
  const char* doc;  // null: no documentation of its own
  FieldValue (*convert)(PyObject* value);
  PyRef (*get)(const Native& record);
  void (*store)(Native& record, FieldValue&& value);
};

// The FieldDef of a data member, its conversions chosen by the member's type.
template <auto Member>
struct MemberField;
template <class Native, class T, T Native::*Member>
struct MemberField<Member> {
  static constexpr FieldDef<Native> definition(const char* name, const char* doc) {
    return {name, doc, &convert, &get, &store};
  }
  static FieldValue convert(PyObject* value) { return from_python<T>(value); }
  static PyRef get(const Native& record) { return to_python(record.*Member); }
  static void store(Native& record, FieldValue&& value) {
    record.*Member = std::get<T>(std::move(value));
  }
};

template <class Native>
struct ClassDef {
  const char* name;       // bare class name; the type is "builtins.<name>"
  const char* signature;  // text signature, e.g. "()"
  const char* doc;
  const ArgumentDescription* constructor;
  Native (*construct)(const Slots& slots);  // converts the matched arguments
  std::span<const FieldDef<Native>> fields;
};

template <class Native>
class ClassBinding {
 public:
  static const ClassDef<Native>& definition();  // defined per class

  // The type object, created on first use and kept for the life of the
  // process. Failure: RuntimeError naming the class, caused by the reason.
  static PyTypeObject* type() { return created_once(type_, type_mutex_, &create_type); }

  // A by-value copy of an instance's record, for routines that must not
  // see later changes to the object.
  static Native copy_from(PyObject* object) {
    PyTypeObject* expected = type();
    if (!PyObject_TypeCheck(object, expected)) throw_type_error(object, definition().name);
    Instance* instance = built_instance(object);
    const ObjectCriticalSection section(object);
    if (instance->borrow == kWriter) {
      throw PythonError(PyExc_RuntimeError, contract::kMutablyBorrowed);
    }
    return instance->record;
  }

 private:
  static constexpr Py_ssize_t kWriter = -1;

  struct Instance {
    PyObject_HEAD Native record;
    Py_ssize_t borrow;  // 0 free, > 0 readers, -1 a writer
    // Set by tp_new once the record is built. The types are mutable, so
    // Python code may replace __new__ (with object.__new__, say) and make
    // instances that never pass tp_new; the allocator zeroes the object,
    // so those read false here and have no record to touch.
    bool built;
  };

  static Instance* as_instance(PyObject* object) noexcept {
    return reinterpret_cast<Instance*>(object);
  }

  // The instance, if tp_new built its record; else the TypeError.
  static Instance* built_instance(PyObject* object) {
    Instance* instance = as_instance(object);
    if (!instance->built) {
      const std::string name = definition().name;
      throw PythonError(PyExc_TypeError, name + std::string(contract::kNotCreatedBy) + name +
                                             std::string(contract::kNotCreatedByEnd));
    }
    return instance;
  }

  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
      const Slots slots = match_tuple(*definition().constructor, args, kwargs);
      Native record = definition().construct(slots);
      allocfunc alloc = type->tp_alloc != nullptr ? type->tp_alloc : PyType_GenericAlloc;
      PyObject* object = check(alloc(type, 0));
      Instance* instance = as_instance(object);
      new (&instance->record) Native(std::move(record));
      instance->borrow = 0;
      instance->built = true;
      return object;
    });
  }

  static void tp_dealloc(PyObject* object) noexcept {
    PyTypeObject* type = Py_TYPE(object);
    if (as_instance(object)->built) as_instance(object)->record.~Native();
    type->tp_free(object);
    Py_DECREF(type);  // heap-type instances own a reference to their type
  }

  static PyObject* get_field(PyObject* object, void* closure) noexcept {
    const auto* field = static_cast<const FieldDef<Native>*>(closure);
    return guarded<>(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
      Instance* instance = built_instance(object);
      // The record is copied in the object's critical section and
      // converted outside it: a setter on another thread never tears it.
      const Native record = [&] {
        const ObjectCriticalSection section(object);
        if (instance->borrow == kWriter) {
          throw PythonError(PyExc_RuntimeError, contract::kMutablyBorrowed);
        }
        ReadBorrow reading(object);
        return instance->record;
      }();
      return field->get(record).release();
    });
  }

  static int set_field(PyObject* object, PyObject* value, void* closure) noexcept {
    const auto* field = static_cast<const FieldDef<Native>*>(closure);
    return guarded<>(-1, [&]() -> int {
      if (value == nullptr) throw PythonError(PyExc_AttributeError, contract::kCannotDelete);
      FieldValue converted = convert_named(field->name, [&] { return field->convert(value); });
      if (!PyObject_TypeCheck(object, type())) throw_type_error(object, definition().name);
      Instance* instance = built_instance(object);
      const ObjectCriticalSection section(object);
      if (instance->borrow != 0) throw PythonError(PyExc_RuntimeError, contract::kBorrowed);
      instance->borrow = kWriter;
      field->store(instance->record, std::move(converted));
      instance->borrow = 0;
      return 0;
    });
  }

  // Counts one reader and keeps the object alive while a getter runs.
  class ReadBorrow {
   public:
    explicit ReadBorrow(PyObject* object) : object_(PyRef::borrow(object)) {
      ++as_instance(object)->borrow;
    }
    ~ReadBorrow() { --as_instance(object_.get())->borrow; }
    ReadBorrow(const ReadBorrow&) = delete;
    ReadBorrow& operator=(const ReadBorrow&) = delete;

   private:
    PyRef object_;
  };

  static PyTypeObject* create_type();

  static inline std::atomic<PyTypeObject*> type_{nullptr};
  static inline CreationMutex type_mutex_;
};

template <class Native>
PyTypeObject* ClassBinding<Native>::create_type() {
  // Called once, under type_mutex_.
  const ClassDef<Native>& def = definition();
  // The type keeps pointers into these for its whole life.
  static const std::string qualified_name = std::string("builtins.") + def.name;
  static const std::string doc = std::string(def.name) + def.signature + "\n--\n\n" + def.doc;
  static std::vector<PyGetSetDef> getset = [&] {
    std::vector<PyGetSetDef> defs;
    for (const FieldDef<Native>& field : def.fields) {
      defs.push_back(
          {field.name, &get_field, &set_field, field.doc, const_cast<FieldDef<Native>*>(&field)});
    }
    defs.push_back({});
    return defs;
  }();

  PyType_Slot slots[] = {
      {Py_tp_base, &PyBaseObject_Type},
      {Py_tp_new, reinterpret_cast<void*>(&tp_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&tp_dealloc)},
      {Py_tp_getset, getset.data()},
      {Py_tp_doc, const_cast<char*>(doc.c_str())},
      {0, nullptr},
  };
  PyType_Spec blueprint = {qualified_name.c_str(), static_cast<int>(sizeof(Instance)), 0,
                           Py_TPFLAGS_DEFAULT, slots};
  PyObject* created = PyType_FromSpec(&blueprint);
  if (created == nullptr) {
    PythonError::fetch_and_throw_as_cause(PyExc_RuntimeError,
                                          std::string(contract::kClassInitFailed) + def.name);
  }
  return reinterpret_cast<PyTypeObject*>(created);
}

}  // namespace curvalo::py
