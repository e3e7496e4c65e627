#include "linalg/svd.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "errors/internal_failure.h"
#include "linalg/lapack.h"
#include "linalg/lapack_status.h"

namespace curvalo::linalg {
namespace {

constexpr char kJobU = 'N';
constexpr char kJobVT = 'A';

bool fits_lapack(std::size_t m, std::size_t n) noexcept {
  constexpr auto kMaxDimension = static_cast<std::size_t>(std::numeric_limits<LapackInt>::max());
  return m <= kMaxDimension && n <= kMaxDimension;
}

errors::LinalgError invalid_shape() {
  return errors::LinalgError{errors::LapackError{errors::LapackError::Kind::kInvalidShape}};
}

// dgesvd_ on one OpenBLAS thread for the call, the caller's setting back
// afterwards. The matrices here are a few columns wide: the worker threads
// cannot share that work, and waking them cost wall time (37.8 ms against
// 11.3 ms for 10^6 x 3 on two shared cores). The singular vectors have the
// same bits either way. The setting is process-wide, but every call of the
// module holds the interpreter lock, so no other call of ours meets it.
class OneBlasThread {
 public:
  OneBlasThread() noexcept {
    if (openblas_get_num_threads == nullptr || openblas_set_num_threads == nullptr) return;
    previous_ = openblas_get_num_threads();
    if (previous_ > 1) openblas_set_num_threads(1);
  }
  ~OneBlasThread() {
    if (previous_ > 1) openblas_set_num_threads(previous_);
  }
  OneBlasThread(const OneBlasThread&) = delete;
  OneBlasThread& operator=(const OneBlasThread&) = delete;

 private:
  int previous_ = 1;
};

}  // namespace

errors::Expected<double, errors::LinalgError> query_svd_workspace(std::size_t m, std::size_t n) {
  if (!fits_lapack(m, n)) return errors::unexpected(invalid_shape());
  const auto rows = static_cast<LapackInt>(m);
  const auto cols = static_cast<LapackInt>(n);
  const LapackInt lda = std::max<LapackInt>(1, rows);
  const LapackInt ldvt = std::max<LapackInt>(1, cols);
  // A, S, U and VT are not referenced by the query, but get valid addresses.
  double unused = 0.0;
  double optimal_size = 0.0;
  const LapackInt query = -1;
  LapackInt info = 0;
  dgesvd_(&kJobU, &kJobVT, &rows, &cols, &unused, &lda, &unused, &unused, &lda, &unused, &ldvt,
          &optimal_size, &query, &info, 1, 1);
  if (auto error = lapack_error(info)) return errors::unexpected(std::move(*error));
  return optimal_size;
}

std::optional<errors::LinalgError> right_singular_vectors_in_place(
    std::span<double> a, std::size_t m, std::size_t n, std::span<double> work,
    std::span<double> singular_values, std::span<double> vt) {
  if (!fits_lapack(m, n) ||
      work.size() > static_cast<std::size_t>(std::numeric_limits<LapackInt>::max())) {
    return invalid_shape();
  }
  if (a.size() < m * n || work.empty() ||
      singular_values.size() < std::max<std::size_t>(1, std::min(m, n)) || vt.size() < n * n) {
    errors::fail("right_singular_vectors_in_place: storage smaller than the shape");
  }
  const auto rows = static_cast<LapackInt>(m);
  const auto cols = static_cast<LapackInt>(n);
  const LapackInt lda = std::max<LapackInt>(1, rows);
  const LapackInt ldu = std::max<LapackInt>(1, rows);
  const LapackInt ldvt = std::max<LapackInt>(1, cols);
  const auto lwork = static_cast<LapackInt>(work.size());
  // Never dereferenced with JOBU = 'N', but LAPACK gets a valid address.
  double u_unused = 0.0;
  LapackInt info = 0;
  {
    const OneBlasThread one_thread;
    dgesvd_(&kJobU, &kJobVT, &rows, &cols, a.data(), &lda, singular_values.data(), &u_unused, &ldu,
            vt.data(), &ldvt, work.data(), &lwork, &info, 1, 1);
  }
  return lapack_error(info);
}

}  // namespace curvalo::linalg
