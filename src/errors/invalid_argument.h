// An argument that converted but makes no sense for the routine (for
// example an empty point cloud). Raised in Python as ValueError(message).
#pragma once

#include <string>

namespace curvalo::errors {

struct InvalidArgument {
  std::string message;

  const std::string& describe() const { return message; }
};

}  // namespace curvalo::errors
