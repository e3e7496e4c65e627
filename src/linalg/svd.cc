#include "linalg/svd.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "linalg/lapack.h"
#include "linalg/lapack_status.h"

namespace curvalo::linalg {

errors::Expected<ColumnMajorMatrix, errors::LinalgError> right_singular_vectors(
    ColumnMajorMatrix a) {
  constexpr auto kMaxDimension = static_cast<std::size_t>(std::numeric_limits<LapackInt>::max());
  if (a.rows() > kMaxDimension || a.cols() > kMaxDimension) {
    return errors::unexpected(
        errors::LinalgError{errors::LapackError{errors::LapackError::Kind::kInvalidShape}});
  }
  const auto m = static_cast<LapackInt>(a.rows());
  const auto n = static_cast<LapackInt>(a.cols());
  const LapackInt lda = std::max<LapackInt>(1, m);
  const LapackInt ldu = std::max<LapackInt>(1, m);
  const LapackInt ldvt = std::max<LapackInt>(1, n);
  const char jobu = 'N';
  const char jobvt = 'A';

  std::vector<double> singular_values(std::max<std::size_t>(1, std::min(a.rows(), a.cols())));
  ColumnMajorMatrix vt(a.cols(), a.cols());
  // Never dereferenced with JOBU = 'N', but LAPACK gets a valid address.
  double u_unused = 0.0;
  LapackInt info = 0;

  double optimal_size = 0.0;
  const LapackInt query = -1;
  dgesvd_(&jobu, &jobvt, &m, &n, a.data().data(), &lda, singular_values.data(), &u_unused, &ldu,
          vt.data().data(), &ldvt, &optimal_size, &query, &info, 1, 1);
  if (auto error = lapack_error(info)) return errors::unexpected(std::move(*error));

  const LapackInt lwork = workspace_length(optimal_size, "dgesvd_");
  // At least one element, so that WORK is a valid address even for LWORK = 0
  // (which LAPACK then refuses through INFO).
  std::vector<double> work(std::max<std::size_t>(1, static_cast<std::size_t>(lwork)));
  dgesvd_(&jobu, &jobvt, &m, &n, a.data().data(), &lda, singular_values.data(), &u_unused, &ldu,
          vt.data().data(), &ldvt, work.data(), &lwork, &info, 1, 1);
  if (auto error = lapack_error(info)) return errors::unexpected(std::move(*error));
  return vt;
}

}  // namespace curvalo::linalg
