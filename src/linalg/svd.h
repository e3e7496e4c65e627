// Right singular vectors of a dense matrix, by LAPACK dgesvd_.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "errors/expected.h"
#include "errors/linalg_error.h"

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
// A non-finite entry must not reach these functions: OpenBLAS 0.3.21 never
// returns from dgesvd_ on some matrices with an infinite entry.
//
// Two steps, so that a caller builds the matrix and the workspace in storage
// of its own. First the workspace query, which needs only the shape: the
// optimal size LAPACK left in WORK(1), unchecked (workspace_length() makes it
// an LWORK).
errors::Expected<double, errors::LinalgError> query_svd_workspace(std::size_t m, std::size_t n);

// Then the computation on `a`, m x n column-major with leading dimension
// max(1, m), destroyed; `work` holds the LWORK doubles (at least one),
// `singular_values` min(m, n) (at least one) and `vt` n x n.
std::optional<errors::LinalgError> right_singular_vectors_in_place(
    std::span<double> a, std::size_t m, std::size_t n, std::span<double> work,
    std::span<double> singular_values, std::span<double> vt);

}  // namespace curvalo::linalg
