// The direct least-squares ellipse fit in its numerically stable form, and
// the conversions to and from OpenCV's rotated boxes.
#pragma once

#include <span>

#include "errors/expected.h"
#include "errors/invalid_argument.h"

namespace curvalo::fitting {

// An ellipse as curvalo.Ellipsoid holds it: the centre, the semi-axes with
// major_axis >= minor_axis, and the angle of the major axis in radians from
// +x towards +y, in (-pi/2, pi/2].
struct Ellipse {
  double x = 0.0;
  double y = 0.0;
  double major_axis = 0.0;
  double minor_axis = 0.0;
  double angle = 0.0;
};

// Halir and Flusser (1998): the conic of least algebraic residual under
// 4ac - b^2 = 1, on centred and scaled data, solved by the module's own
// Cholesky and symmetric eigen-solver. Errors: lengths that differ, fewer
// than 5 points, a non-finite coordinate, and points that fix no ellipse
// (coincident, collinear, or best fitted by a conic that is no ellipse).
// The spans must not change during the call; the work is reported to
// cancellation::note_work.
errors::Expected<Ellipse, errors::InvalidArgument> fit_ellipse(std::span<const double> xs,
                                                               std::span<const double> ys);

// OpenCV's RotatedRect as fitEllipse returns it: the centre, the full axes
// (width along the angle, height across it) and the angle in degrees.
struct OpenCvBox {
  double cx = 0.0;
  double cy = 0.0;
  double width = 0.0;
  double height = 0.0;
  double angle_degrees = 0.0;
};

// Halves the axes, takes the longer as the major axis (its angle is the
// box's, or the box's plus 90 degrees when height > width), converts to
// radians and brings the angle into (-pi/2, pi/2]. Errors: a non-finite
// value, or a width or height that is not positive (messages::kBadBox).
errors::Expected<Ellipse, errors::InvalidArgument> ellipse_from_opencv(const OpenCvBox& box);

// The box whose width lies along the major axis: width = 2 major_axis,
// height = 2 minor_axis, the angle in degrees in (-90, 90]. Errors: a
// non-finite value or a semi-axis that is not positive (messages::kBadEllipse).
errors::Expected<OpenCvBox, errors::InvalidArgument> ellipse_to_opencv(const Ellipse& ellipse);

}  // namespace curvalo::fitting
