// Everything of curvalo that callers can see and may match, in one place:
// the texts written to file descriptor 2, the texts of the exceptions, the
// documentation texts and the default settings.
//
// None of these may change, not even to mend a spelling ("cirlce", "a
// Least-Squares methods"): callers compare the texts exactly (tests,
// `str(e) == ...`, filters over standard error), read the documentation
// texts through help() and `__doc__`, and get the defaults without naming
// them, so a change here breaks them as surely as a changed result. Texts
// that are composed from parts (the descriptions of LAPACK and optimiser
// failures, index-out-of-range reports) are built by their error values in
// errors/; the tests hold them exactly as well. The binding's argument and
// conversion errors are composed in py/ from the fragments here.
#pragma once

#include <cstdint>
#include <string_view>

namespace curvalo::contract {

// --- Defaults: a new parameter object, and the absent or None one ----------

// FitCircleParams
inline constexpr std::string_view kDefaultMethod = "lbfgs";
inline constexpr double kDefaultPrecision = 1e-15;  // c1 of the L-BFGS line search
inline constexpr std::int8_t kDefaultVertices = 10;
inline constexpr std::uint64_t kDefaultFitIterations = 1000;

// EllipsoidIntersectionParameters
inline constexpr double kDefaultTolerance = 0.0001;
inline constexpr std::uint64_t kDefaultIntersectionIterations = 1000;

// --- Texts on file descriptor 2 ----------------------------------------------

// fit_lsq, when xs and ys differ in length. No line feed.
inline constexpr std::string_view kLengthWarning = "The number of x and y points must be the same.";
// fit_lsq by Nelder-Mead on more than 10000 points. No line feed.
inline constexpr std::string_view kManyPointsWarning =
    "The number of points is too high. Might lead to performance issues";
// The overlap test, before the description of the LAPACK failure; A's
// message ends with a line feed, B's does not.
inline constexpr std::string_view kInversionFailedA = "Error inverting matrix A: ";
inline constexpr std::string_view kInversionFailedB = "Error inverting matrix B: ";

// --- Texts of exceptions ------------------------------------------------------

// InternalFailure: fit_lsq found no point whose cost compares (all NaN).
inline constexpr std::string_view kNoBestPoint = "Found params";
// InternalFailure: fit_lsq with a method other than "lbfgs" or "nelder_mead".
inline constexpr std::string_view kUnknownMethod = "not yet implemented";
// ValueError: taubin_svd on an empty cloud.
inline constexpr std::string_view kEmptyCloud = "taubin_svd() needs at least one point";
// ValueError: every LSQError a routine returns to its caller.
inline constexpr const char* kLsqErrorMessage = "LSQError";
// ImportError: an import from a second interpreter.
inline constexpr const char* kSubInterpreterMessage =
    "curvalo does not support sub-interpreters: it can only be imported in the first "
    "interpreter that imported it";

// --- Texts of the argument-matching errors (TypeError) ---------------------------
//
// A call whose arguments do not fit the parameters is reported in the words
// CPython's own functions use, so that a caller's `except` or `match` on the
// text works alike for theirs and ours. Each message is composed from the
// fragments below, whose whole shape is shown above each group; names are
// quoted with "'", and <f> is "fit_lsq()" or "Ellipsoid.__new__()".

// <f> takes 2 positional arguments but 3 were given
// <f> takes from 2 to 3 positional arguments but 1 was given
inline constexpr std::string_view kTakes = " takes ";
inline constexpr std::string_view kTakesFrom = "from ";
inline constexpr std::string_view kTakesTo = " to ";
inline constexpr std::string_view kPositionalArgumentsBut = " positional arguments but ";
inline constexpr std::string_view kOneWasGiven = " was given";
inline constexpr std::string_view kManyWereGiven = " were given";
// <f> got multiple values for argument 'xs'
inline constexpr std::string_view kMultipleValues = " got multiple values for argument '";
// <f> got an unexpected keyword argument 'XS'
inline constexpr std::string_view kUnexpectedKeyword = " got an unexpected keyword argument '";
// <f> got some positional-only arguments passed as keyword arguments: 'a' and 'b'
inline constexpr std::string_view kPositionalOnlyAsKeywords =
    " got some positional-only arguments passed as keyword arguments: ";
// <f> missing 1 required positional argument: 'ys'
// <f> missing 3 required positional arguments: 'x', 'y', and 'angle'
inline constexpr std::string_view kMissing = " missing ";
inline constexpr std::string_view kRequiredPositionalOne = " required positional argument: ";
inline constexpr std::string_view kRequiredPositionalMany = " required positional arguments: ";
// Lists of names: 'a' / 'a' and 'b' / 'a', 'b', and 'c'.
inline constexpr std::string_view kListComma = ",";
inline constexpr std::string_view kListAnd = " and";

// --- Texts of the conversion errors ---------------------------------------------
//
// An argument or attribute value of the wrong kind. The texts the interpreter
// gives for a float or an index that does not convert pass through as they
// are; a failed conversion of a named parameter is prefixed with its name:
// argument 'xs': 'dict' object cannot be converted to 'Sequence'
inline constexpr std::string_view kArgumentNamed = "argument '";
inline constexpr std::string_view kArgumentNamedEnd = "': ";
inline constexpr std::string_view kCannotBeConverted = "' object cannot be converted to '";
// In place of the type's name when its __qualname__ cannot be read.
inline constexpr std::string_view kUnknownTypeName = "<failed to extract type name>";
// The targets named by that message besides the classes' own names: the
// coordinates of the points, and FitCircleParams.method.
inline constexpr std::string_view kSequenceTarget = "Sequence";
inline constexpr std::string_view kStrTarget = "str";
// TypeError: a str given for the coordinates of the points.
inline constexpr std::string_view kStrIsNotCoordinates =
    "a str cannot be extracted as a list of floats";
// OverflowError: FitCircleParams.n_vertices set outside -128..127.
inline constexpr std::string_view kIntegerOutOfRange =
    "out of range integral type conversion attempted";

// --- Texts of the classes' attribute errors -------------------------------------

// AttributeError: `del` of an attribute.
inline constexpr std::string_view kCannotDelete = "can't delete attribute";
// TypeError: an instance made without the class's __new__ (which Python code
// may replace): Ellipsoid object was not created by Ellipsoid.__new__()
inline constexpr std::string_view kNotCreatedBy = " object was not created by ";
inline constexpr std::string_view kNotCreatedByEnd = ".__new__()";
// RuntimeError: an instance read while a setter writes it, or written while
// it is read or written.
inline constexpr std::string_view kMutablyBorrowed = "Already mutably borrowed";
inline constexpr std::string_view kBorrowed = "Already borrowed";
// RuntimeError at import, the class's name after it; the failure that
// stopped the class is its __cause__.
inline constexpr std::string_view kClassInitFailed = "An error occurred while initializing class ";
// Internal failure at import: the module's __all__ did not take a name.
inline constexpr std::string_view kAllNotExtended = "could not append __name__ to __all__";

// --- Documentation texts --------------------------------------------------------

// The four module functions: signature, "--", a blank line, then the
// description (the interpreter turns the first part into __text_signature__).
inline constexpr const char* kFitGeometricalDoc =
    "fit_geometrical(xs, ys)\n"
    "--\n"
    "\n"
    "Finds the probable center by taking the average of the points";

inline constexpr const char* kFitLsqDoc =
    "fit_lsq(xs, ys, circle_parameters=None)\n"
    "--\n"
    "\n"
    "Fits the cirlce using a Least-Squares methods. Currently, only Nelder-Mead and L-BFGS are "
    "supported.";

// The examples of the next two texts are C++ against our own headers; a test
// compiles and runs the same lines.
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

// The three classes: the text after the signature in __doc__, and the texts
// of the attributes that have one (FitCircleParams' attributes have "", the
// Ellipsoid's none).
inline constexpr const char* kFitCircleParamsDoc = "Parameters for the circle fitting";
inline constexpr const char* kEllipsoidDoc = "Ellipsoid struct";
inline constexpr const char* kIntersectionParametersDoc =
    "Parameters for the ellipsoid EllipsoidIntersection\n"
    "In the future, this struct would be unique for all optimizations";
inline constexpr const char* kToleranceDoc = "Tolerance for the optimization";
inline constexpr const char* kIntersectionIterationsDoc = "Maximum number of iterations";

// InternalFailure, created on first need as curvalo_runtime.InternalFailure.
inline constexpr const char* kInternalFailureDoc =
    "Raised when curvalo's native code fails unexpectedly.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so "
    "that it is not swallowed by ordinary handlers: it typically propagates all "
    "the way up the stack and ends the interpreter.";

}  // namespace curvalo::contract
