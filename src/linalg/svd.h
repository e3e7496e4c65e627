// Right singular vectors of a dense matrix, by LAPACK dgesvd_.
#pragma once

#include "errors/expected.h"
#include "errors/linalg_error.h"
#include "linalg/matrix.h"

namespace curvalo::linalg {

// V^T of the SVD A = U * SIGMA * V^T of an m x n matrix: the n x n matrix
// whose row k is the right singular vector of the k-th largest singular
// value. All n rows are computed (JOBVT = 'A'), also when m < n; the rows
// beyond min(m, n) then span the null space of A. Left singular vectors are
// not computed.
//
// A non-zero INFO from the workspace query or from the computation is
// returned as a LAPACK error; dimensions beyond LAPACK's 32-bit integers are
// an invalid shape. A workspace size LAPACK cannot have meant is an internal
// failure.
//
// A non-finite entry must not reach this function: OpenBLAS 0.3.21 never
// returns from dgesvd_ on some matrices with an infinite entry.
errors::Expected<ColumnMajorMatrix, errors::LinalgError> right_singular_vectors(
    ColumnMajorMatrix a);

}  // namespace curvalo::linalg
