// fit_ellipse, and the conversions of OpenCV's boxes.
#include "fitting/ellipse_fit.h"

#include <cmath>
#include <numbers>
#include <string>

#include "errors/internal_failure.h"
#include "fitting/messages.h"

namespace curvalo::fitting {

errors::Expected<Ellipse, errors::InvalidArgument> fit_ellipse(std::span<const double>,
                                                               std::span<const double>) {
  errors::fail("fit_ellipse: not yet implemented");
}

namespace {

errors::Unexpected<errors::InvalidArgument> invalid(std::string_view text) {
  return errors::unexpected(errors::InvalidArgument{std::string(text)});
}

// An angle in degrees brought into (-90, 90]. fmod is exact, so the
// reduction adds no rounding of its own.
double half_turn_degrees(double degrees) {
  double d = std::fmod(degrees, 180.0);
  if (d > 90.0) d -= 180.0;
  if (d <= -90.0) d += 180.0;
  return d;
}

}  // namespace

errors::Expected<Ellipse, errors::InvalidArgument> ellipse_from_opencv(const OpenCvBox& box) {
  if (!(std::isfinite(box.cx) && std::isfinite(box.cy) && std::isfinite(box.angle_degrees) &&
        std::isfinite(box.width) && std::isfinite(box.height) && box.width > 0.0 &&
        box.height > 0.0))
    return invalid(messages::kBadBox);
  const bool along = box.width >= box.height;
  const double degrees = half_turn_degrees(along ? box.angle_degrees : box.angle_degrees + 90.0);
  return Ellipse{box.cx, box.cy, (along ? box.width : box.height) / 2.0,
                 (along ? box.height : box.width) / 2.0, degrees * (std::numbers::pi / 180.0)};
}

errors::Expected<OpenCvBox, errors::InvalidArgument> ellipse_to_opencv(const Ellipse& ellipse) {
  if (!(std::isfinite(ellipse.x) && std::isfinite(ellipse.y) && std::isfinite(ellipse.angle) &&
        std::isfinite(ellipse.major_axis) && std::isfinite(ellipse.minor_axis) &&
        ellipse.major_axis > 0.0 && ellipse.minor_axis > 0.0))
    return invalid(messages::kBadEllipse);
  // Semi-axes given the wrong way round still give the box of that ellipse.
  const bool along = ellipse.major_axis >= ellipse.minor_axis;
  const double degrees = ellipse.angle * (180.0 / std::numbers::pi);
  return OpenCvBox{ellipse.x, ellipse.y, 2.0 * (along ? ellipse.major_axis : ellipse.minor_axis),
                   2.0 * (along ? ellipse.minor_axis : ellipse.major_axis),
                   half_turn_degrees(along ? degrees : degrees + 90.0)};
}

}  // namespace curvalo::fitting
