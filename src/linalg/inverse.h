// Inverse of a 2 x 2 matrix, by LAPACK dgetrf_ and dgetri_, and the failure
// of a matrix that is singular in exact arithmetic.
#pragma once

#include "errors/expected.h"
#include "errors/linalg_error.h"
#include "linalg/lapack.h"
#include "linalg/matrix2.h"

namespace curvalo::linalg {

// The inverse of `m`, by LU factorisation with partial pivoting. An exactly
// zero pivot is a LAPACK computational failure carrying INFO; no tolerance
// is applied, so a nearly singular matrix gives a huge inverse instead.
errors::Expected<Matrix2, errors::LinalgError> invert(const Matrix2& m);

// The failure of `m`, a matrix known to be singular in exact arithmetic,
// with finite entries: the failure invert() reports for m itself, whose
// INFO is the first exactly zero pivot of m's LU factors (dgetrf_'s INFO,
// or dgetri_'s when dgetrf_ left a zero pivot unreported, as OpenBLAS does
// for some subnormal ones). Rounding can also leave such a matrix barely
// invertible, with an inverse that is noise; then the exact factorisation's
// failure is reported: m's first column is not zero (else the computed
// factors would have a zero first pivot), so its second pivot is, INFO = 2.
errors::LinalgError singular_matrix_failure(const Matrix2& m);

// invert() for a series of matrices: dgetri_'s workspace query, whose answer
// depends on the order alone, is made for the first one only.
class SeriesInverter {
 public:
  errors::Expected<Matrix2, errors::LinalgError> operator()(const Matrix2& m);

 private:
  LapackInt lwork_ = -1;  // not yet queried
};

}  // namespace curvalo::linalg
