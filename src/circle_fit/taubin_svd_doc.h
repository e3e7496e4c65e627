// The Python documentation text of taubin_svd: signature, "--", a blank line,
// then the description. The example is C++ against our own headers; a test
// compiles and runs the same lines.
#pragma once

namespace curvalo::circle_fit {

inline constexpr const char* kTaubinSvdDoc =
    "taubin_svd(xs, ys)\n"
    "--\n"
    "\n"
    "Fits the circle using the Taubin SVD method\n"
    "# Examples\n"
    "```\n"
    "using curvalo::circle_fit::taubin_svd;\n"
    "std::vector<double> xs = {0.0, 4.0, 2.0, 2.0};\n"
    "std::vector<double> ys = {0.0, 0.0, 2.0, -2.0};\n"
    "assert((taubin_svd(xs, ys).value() == std::array{2.0, 0.0}));\n"
    "```";

}  // namespace curvalo::circle_fit
