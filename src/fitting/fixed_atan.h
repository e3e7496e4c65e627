// atan2 from +, -, *, / and sqrt alone, in a fixed order, so that an angle
// the fits return is the same bits on every machine (the C library's atan2
// differs by CPU in its last bits). Accurate to a few units in the last
// place.
#pragma once

namespace curvalo::fitting {

// The angle of (x, y) in [-pi, pi]; 0 for (0, 0).
double fixed_atan2(double y, double x);

}  // namespace curvalo::fitting
