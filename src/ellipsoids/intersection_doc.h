// The Python documentation text of check_ellipsoid_intersection: signature,
// "--", a blank line, then the description. The example is C++ against our
// own headers; a test compiles and runs the same lines.
#pragma once

namespace curvalo::ellipsoids {

inline constexpr const char* kCheckEllipsoidIntersectionDoc =
    "check_ellipsoid_intersection(ellipse_a, ellipse_b, parameters=None)\n"
    "--\n"
    "\n"
    "Check the intersection between two ellipses\n"
    "Takes two ellipses and returns the intersection parameter K. If K<0, there is no "
    "intersection \n"
    "This algorithm was based on:\n"
    "*I. Gilitschenski and U. D. Hanebeck, \"A robust computational test for overlap of two "
    "arbitrary-dimensional ellipsoids in fault-detection of Kalman filters,\" 2012 15th "
    "International Conference on Information Fusion, Singapore, 2012, pp. 396-401.*\n"
    "# Examples\n"
    "```\n"
    "using namespace curvalo::ellipsoids;\n"
    "Ellipsoid ellipse1{0.0, 0.0, 2.0, 1.0, 0.0};\n"
    "Ellipsoid ellipse2{4.0, 0.0, 2.0, 1.0, 0.0};\n"
    "EllipsoidIntersectionParameters parameters;\n"
    "auto k = check_ellipsoid_intersection(ellipse1, ellipse2, parameters);\n"
    "assert(k.has_value() && k.value() == 0.0);\n"
    "```";

}  // namespace curvalo::ellipsoids
