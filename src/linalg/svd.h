// Right singular vectors of a dense matrix, by LAPACK dgesvd_ (or, for a
// tall matrix that needs no scaling, the steps dgesvd_ itself would take).
#pragma once

#include <cstddef>
#include <span>

#include "errors/expected.h"
#include "errors/linalg_error.h"

namespace curvalo::linalg {

// Whether the matrix was decomposed, or its writer declined it.
enum class SvdOutcome {
  kComputed,  // singular values and V^T written
  kDeclined,  // `fill` returned false: LAPACK was not called
};

// The caller's writer of the matrix, by reference: it must outlive the call
// it is passed to. No allocation, unlike std::function for a closure of more
// than two pointers.
class MatrixFill {
 public:
  template <class F>
  MatrixFill(const F& fill) noexcept  // NOLINT: a reference, as a span is
      : object_(&fill), call_([](const void* object, std::span<double> a) -> bool {
          return (*static_cast<const F*>(object))(a);
        }) {}

  bool operator()(std::span<double> a) const { return call_(object_, a); }

 private:
  const void* object_;
  bool (*call_)(const void*, std::span<double>);
};

// V^T of the SVD A = U * SIGMA * V^T of an m x n matrix: the n x n matrix,
// column-major, whose row k is the right singular vector of the k-th largest
// singular value. All n rows are computed (JOBVT = 'A'), also when m < n; the
// rows beyond min(m, n) then span the null space of A. Left singular vectors
// are not computed.
//
// This owns the call whole: the workspace query, one block of storage for A
// and the workspace, and INFO. `fill` writes A into the m x n column-major
// span it is given (leading dimension max(1, m); its entries start
// unwritten) and returns whether A is to be decomposed. A non-finite entry
// must not reach LAPACK (OpenBLAS 0.3.21 never returns from dgesvd_ on some
// matrices with an infinite entry): `fill` declines such a matrix.
//
// `singular_values` holds min(m, n) values (at least one) and `vt` n x n.
// In the order they are met: dimensions beyond LAPACK's 32-bit integers are
// an invalid shape, and a non-zero INFO of the workspace query a LAPACK
// error, both returned only once `fill` has accepted A; a workspace size
// LAPACK cannot have meant is an internal failure; a non-zero INFO of the
// decomposition is returned as a LAPACK error.
errors::Expected<SvdOutcome, errors::LinalgError> right_singular_vectors(
    std::size_t m, std::size_t n, MatrixFill fill, std::span<double> singular_values,
    std::span<double> vt);

}  // namespace curvalo::linalg
