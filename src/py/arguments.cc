// Argument matching: fills a call's slots from its positional and keyword
// arguments, and words every mismatch with the module's fixed messages.
#include "arguments.h"

#include <vector>

#include "contract/published.h"
#include "py_error.h"

namespace curvalo::py {
namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string name_list(std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() > 2) list += contract::kListComma;
      if (i + 1 == names.size()) list += contract::kListAnd;
      list += " ";
    }
    list += "'";
    list += names[i];
    list += "'";
  }
  return list;
}

class Matcher {
 public:
  Matcher(const ArgumentDescription& description, PyObject* const* positional, std::size_t n)
      : description_(description), positional_count_(n) {
    const std::size_t p = description.parameters.size();
    for (std::size_t i = 0; i < n && i < p; ++i) slots_.objects[i] = positional[i];
    if (n > p) too_many_positional();
  }

  void keyword(PyObject* name, PyObject* value) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &size);
    if (text == nullptr) {
      PyErr_Clear();
      unexpected_keyword(name);
    }
    const std::string_view wanted(text, static_cast<std::size_t>(size));
    const auto& parameters = description_.parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i] != wanted) continue;
      if (i < description_.positional_only) {
        positional_only_.push_back(parameters[i]);
        return;
      }
      if (slots_.objects[i] != nullptr) {
        throw PythonError(PyExc_TypeError, description_.full_name() +
                                               std::string(contract::kMultipleValues) +
                                               std::string(wanted) + "'");
      }
      slots_.objects[i] = value;
      return;
    }
    unexpected_keyword(name);
  }

  Slots finish() {
    if (!positional_only_.empty()) {
      throw PythonError(PyExc_TypeError, description_.full_name() +
                                             std::string(contract::kPositionalOnlyAsKeywords) +
                                             name_list(positional_only_));
    }
    if (positional_count_ < description_.required) {
      std::vector<std::string_view> missing;
      for (std::size_t i = 0; i < description_.required; ++i) {
        if (slots_.objects[i] == nullptr) missing.push_back(description_.parameters[i]);
      }
      if (!missing.empty()) {
        throw PythonError(PyExc_TypeError,
                          description_.full_name() + std::string(contract::kMissing) +
                              std::to_string(missing.size()) +
                              std::string(missing.size() == 1 ? contract::kRequiredPositionalOne
                                                              : contract::kRequiredPositionalMany) +
                              name_list(missing));
      }
    }
    return slots_;
  }

 private:
  [[noreturn]] void too_many_positional() const {
    const std::size_t p = description_.parameters.size();
    std::string message = description_.full_name();
    message += contract::kTakes;
    if (description_.required != p) {
      message += contract::kTakesFrom;
      message += std::to_string(description_.required);
      message += contract::kTakesTo;
    }
    message += std::to_string(p);
    message += contract::kPositionalArgumentsBut;
    message += std::to_string(positional_count_);
    message += positional_count_ == 1 ? contract::kOneWasGiven : contract::kManyWereGiven;
    throw PythonError(PyExc_TypeError, message);
  }

  [[noreturn]] void unexpected_keyword(PyObject* name) const {
    // Built by the interpreter, so that any name, even one that is not valid
    // UTF-8, is shown as str() shows it.
    const std::string start = description_.full_name() + std::string(contract::kUnexpectedKeyword);
    PyRef message = check_new(PyUnicode_FromFormat("%s%S'", start.c_str(), name));
    PyErr_SetObject(PyExc_TypeError, message.get());
    PythonError::fetch_and_throw();
  }

  const ArgumentDescription& description_;
  std::size_t positional_count_;
  Slots slots_;
  std::vector<std::string_view> positional_only_;
};

}  // namespace

std::string ArgumentDescription::full_name() const {
  std::string full;
  if (!owner.empty()) {
    full += owner;
    full += ".";
  }
  full += name;
  full += "()";
  return full;
}

Slots match_fastcall(const ArgumentDescription& description, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames) {
  Matcher matcher(description, args, static_cast<std::size_t>(nargs));
  if (kwnames != nullptr) {
    const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
      matcher.keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i]);
    }
  }
  return matcher.finish();
}

Slots match_tuple(const ArgumentDescription& description, PyObject* args, PyObject* kwargs) {
  Matcher matcher(description, PySequence_Fast_ITEMS(args),
                  static_cast<std::size_t>(PyTuple_GET_SIZE(args)));
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject *name = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &position, &name, &value)) matcher.keyword(name, value);
  }
  return matcher.finish();
}

}  // namespace curvalo::py
