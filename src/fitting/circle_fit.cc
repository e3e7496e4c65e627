// fit_circle: validation, then the algebraic fits or Levenberg-Marquardt.
#include "fitting/circle_fit.h"

#include "errors/internal_failure.h"

namespace curvalo::fitting {

std::optional<CircleMethod> parse_circle_method(std::string_view name) noexcept {
  if (name == "geometric") return CircleMethod::kGeometric;
  if (name == "hyper") return CircleMethod::kHyper;
  if (name == "taubin") return CircleMethod::kTaubin;
  return std::nullopt;
}

CircleResult fit_circle(std::span<const double>, std::span<const double>, std::span<const double>,
                        CircleMethod) {
  errors::fail("fit_circle: not yet implemented");
}

}  // namespace curvalo::fitting
