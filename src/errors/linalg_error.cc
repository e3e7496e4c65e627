// The texts of the linear-algebra error values.
#include "errors/linalg_error.h"

namespace curvalo::errors {
namespace {

std::string describe_lapack(const LapackError& e) {
  std::string text = "LAPACK error: ";
  switch (e.kind) {
    case LapackError::Kind::kInvalidValue:
      return text + "invalid value (INFO = " + std::to_string(e.info) + ")";
    case LapackError::Kind::kComputationalFailure:
      return text + "computational failure (INFO = " + std::to_string(e.info) + ")";
    case LapackError::Kind::kInvalidShape:
      return text + "invalid shape";
  }
  return text;
}

struct Describer {
  std::string operator()(const LapackError& e) const { return describe_lapack(e); }
  std::string operator()(const ShapeError&) const { return "shape error: incompatible shapes"; }
};

}  // namespace

std::string LinalgError::describe() const { return std::visit(Describer{}, detail); }

}  // namespace curvalo::errors
