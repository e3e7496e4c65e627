// Right singular vectors by dgesvd_: the workspace query, the storage and
// INFO of every call, and dgesvd_'s own steps for a tall matrix.
#include "linalg/svd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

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

// dgesvd_ on one OpenBLAS thread, the caller's setting back afterwards. The
// matrices here are a few columns wide: the worker threads cannot share
// that work, and waking them cost wall time (37.8 ms against 11.3 ms for
// 10^6 x 3 on two shared cores). The singular vectors have the same bits
// either way. The setting is process-wide (this OpenBLAS build has no
// per-thread one), and calls run on many threads at once: the first call
// to start takes the caller's setting and sets one thread, the last to end
// puts the setting back, so no call restores a value another one set and
// the setting after the calls is the one before them.
//
// Only the first call and the last take the mutex: a call that starts
// while others run, or ends while others still do, only counts. The count
// leaves 0 only once the setting is made, and comes back to 0 only under
// the mutex, so a call that only counts always runs on the one thread. (A
// mutex taken by every call was what 8 threads of 200-point fits waited
// on: 3.4 times one thread's speed against 7 for fits without an SVD.)
class OneBlasThread {
 public:
  OneBlasThread() {
    if (openblas_get_num_threads == nullptr || openblas_set_num_threads == nullptr) return;
    counted_ = true;
    for (int running = calls_.load(std::memory_order_acquire); running > 0;) {
      if (calls_.compare_exchange_weak(running, running + 1, std::memory_order_acquire)) return;
    }
    const std::lock_guard held(mutex_);
    if (calls_.load(std::memory_order_relaxed) == 0) {
      previous_ = openblas_get_num_threads();
      if (previous_ > 1) openblas_set_num_threads(1);
    }
    calls_.fetch_add(1, std::memory_order_release);
  }
  ~OneBlasThread() {
    if (!counted_) return;
    for (int running = calls_.load(std::memory_order_relaxed); running > 1;) {
      if (calls_.compare_exchange_weak(running, running - 1, std::memory_order_release)) return;
    }
    const std::lock_guard held(mutex_);
    if (calls_.fetch_sub(1, std::memory_order_acq_rel) == 1 && previous_ > 1) {
      openblas_set_num_threads(previous_);
    }
  }
  OneBlasThread(const OneBlasThread&) = delete;
  OneBlasThread& operator=(const OneBlasThread&) = delete;

 private:
  bool counted_ = false;
  static inline std::mutex mutex_;
  static inline std::atomic<int> calls_ = 0;  // calls inside dgesvd_ now
  static inline int previous_ = 1;            // the setting before the first of them
};

// ---- dgesvd_'s tall-matrix path, step by step -----------------------------
//
// dgesvd_'s first step is the largest |entry| of A, to scale A when that
// lies outside [SMLNUM, BIGNUM] = [2^-459, 2^459]. The reference LAPACK
// finds it with two function calls per entry (DLANGE's NaN test), which was
// half the time of a 10^4 x 3 decomposition. For a tall matrix that needs no
// scaling, the rest of dgesvd_ with JOBU = 'N' is a fixed sequence of
// routines: this section calls them itself, on the same workspace offsets,
// so every result has the bits dgesvd_ gives, and the scaling test is one
// vectorisable pass. Nothing outside this section depends on how it works:
// tall_path::applies() decides, tall_right_singular_vectors() computes, and
// every other matrix goes to dgesvd_ whole.
namespace tall_path {

// The range checked is narrower than LAPACK's, so a matrix near its bounds,
// or with a NaN, still goes through dgesvd_.
constexpr double kUnscaledLow = 0x1p-400;
constexpr double kUnscaledHigh = 0x1p400;

// Whether dgesvd_ would leave `a` unscaled: every |entry| at most
// kUnscaledHigh (NaN fails), and one at least kUnscaledLow.
bool needs_no_scaling(std::span<const double> a) noexcept {
  bool too_large = false;
  bool some_large_enough = false;
  for (const double v : a) {
    const double magnitude = std::abs(v);
    too_large |= !(magnitude <= kUnscaledHigh);
    some_large_enough |= magnitude >= kUnscaledLow;
  }
  return !too_large && some_large_enough;
}

// dgesvd_'s crossover to a QR factorisation first, ILAENV(6, 'DGESVD'):
// INT(REAL(MIN(M, N)) * 1.6E0), in single precision as LAPACK computes it.
bool takes_qr_path(std::size_t m, std::size_t n) noexcept {
  const auto crossover = static_cast<std::size_t>(static_cast<float>(std::min(m, n)) * 1.6f);
  return m >= n && m >= crossover;
}

// Whether dgesvd_ on the m x n matrix `a` with `lwork` would take the path
// below. dgesvd_ refuses an LWORK below 5 N on it (INFO = -13): a smaller one
// goes to dgesvd_, to be refused there.
bool applies(std::span<const double> a, std::size_t m, std::size_t n, std::size_t lwork) noexcept {
  return m >= 1 && n >= 1 && takes_qr_path(m, n) && lwork >= 5 * n && needs_no_scaling(a);
}

// The INFO of a step that dgesvd_ takes with arguments it has already
// checked: a non-zero one means this section called the step wrongly.
void check_step(LapackInt info, const char* routine) {
  if (info == 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s returned INFO = %d on dgesvd_'s tall-matrix path", routine,
                static_cast<int>(info));
  errors::fail(text);
}

// dgesvd_'s "path 1" (M much larger than N, JOBU = 'N', JOBVT = 'A'): A = Q R;
// zero below R; R = Q' B P^T; P^T in A; bidiagonal QR on B, rotating P^T
// into V^T; copy V^T out. Returns DBDSQR's INFO, which is dgesvd_'s.
LapackInt tall_right_singular_vectors(double* a, LapackInt m, LapackInt n, double* work,
                                      LapackInt lwork, double* singular_values, double* vt,
                                      LapackInt ldvt) {
  const LapackInt lda = m;
  LapackInt info = 0;
  // QR: the reflector scales in work[0, n), its workspace after them.
  const LapackInt qr_lwork = lwork - n;
  dgeqrf_(&m, &n, a, &lda, work, work + n, &qr_lwork, &info);
  check_step(info, "dgeqrf_");
  const LapackInt below = n - 1;
  const double zero = 0.0;
  const char lower = 'L';
  dlaset_(&lower, &below, &below, &zero, &zero, a + 1, &lda, 1);
  // Bidiagonal form of R: E in work[0, n), TAUQ and TAUP after it, then the
  // workspace.
  double* e = work;
  double* tauq = work + n;
  double* taup = work + 2 * n;
  double* rest = work + 3 * n;
  const LapackInt rest_lwork = lwork - 3 * n;
  dgebrd_(&n, &n, a, &lda, singular_values, e, tauq, taup, rest, &rest_lwork, &info);
  check_step(info, "dgebrd_");
  const char p = 'P';
  dorgbr_(&p, &n, &n, &n, a, &lda, taup, rest, &rest_lwork, &info, 1);
  check_step(info, "dorgbr_");
  const char upper = 'U';
  const LapackInt none = 0;
  const LapackInt one = 1;
  double unused = 0.0;
  dbdsqr_(&upper, &n, &n, &none, &none, singular_values, e, a, &lda, &unused, &one, &unused, &one,
          work + n, &info, 1);
  const char full = 'F';
  dlacpy_(&full, &n, &n, a, &lda, vt, &ldvt, 1);
  return info;
}

}  // namespace tall_path
// ---- end of dgesvd_'s tall-matrix path ---------------------------------------

// dgesvd_'s workspace query, which needs only the shape: the optimal size
// LAPACK left in WORK(1), unchecked.
errors::Expected<double, errors::LinalgError> query_workspace(std::size_t m, std::size_t n) {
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

// The length of WORK to allocate for a query's answer: its LWORK when it is
// usable, else one element, so that WORK is a valid address; an unusable
// answer is reported after `fill`, and sizes nothing now.
std::size_t workspace_allocation(const errors::Expected<double, errors::LinalgError>& queried) {
  if (!queried) return 1;
  const double size = std::trunc(queried.value());
  if (!(size >= 1.0 && size <= static_cast<double>(std::numeric_limits<LapackInt>::max()))) {
    return 1;
  }
  return static_cast<std::size_t>(size);
}

}  // namespace

errors::Expected<SvdOutcome, errors::LinalgError> right_singular_vectors(
    std::size_t m, std::size_t n, MatrixFill fill, std::span<double> singular_values,
    std::span<double> vt) {
  if (singular_values.size() < std::max<std::size_t>(1, std::min(m, n)) || vt.size() < n * n) {
    errors::fail("right_singular_vectors: storage smaller than the shape");
  }
  const auto queried = query_workspace(m, n);

  // One block for the call: A first, in the column-major layout dgesvd_
  // reads, then its workspace. Not zero-filled: `fill` writes every entry of
  // A, and LAPACK every entry of the workspace it reads.
  const std::size_t lwork = workspace_allocation(queried);
  if (n != 0 && m > (std::numeric_limits<std::size_t>::max() - lwork) / n) {
    errors::fail("right_singular_vectors: the matrix does not fit in memory");
  }
  const auto storage = std::make_unique_for_overwrite<double[]>(m * n + lwork);
  const std::span<double> a(storage.get(), m * n);
  const std::span<double> work(storage.get() + m * n, lwork);
  if (!fill(a)) return SvdOutcome::kDeclined;

  if (!queried) return errors::unexpected(queried.error());
  (void)workspace_length(queried.value(), "dgesvd_");  // fails on a size LAPACK cannot mean
  const auto rows = static_cast<LapackInt>(m);
  const auto cols = static_cast<LapackInt>(n);
  const LapackInt lda = std::max<LapackInt>(1, rows);
  const LapackInt ldu = std::max<LapackInt>(1, rows);
  const LapackInt ldvt = std::max<LapackInt>(1, cols);
  const auto work_length = static_cast<LapackInt>(lwork);
  // Never dereferenced with JOBU = 'N', but LAPACK gets a valid address.
  double u_unused = 0.0;
  LapackInt info = 0;
  const OneBlasThread one_thread;
  if (tall_path::applies(a, m, n, lwork)) {
    info = tall_path::tall_right_singular_vectors(a.data(), rows, cols, work.data(), work_length,
                                                  singular_values.data(), vt.data(), ldvt);
  } else {
    dgesvd_(&kJobU, &kJobVT, &rows, &cols, a.data(), &lda, singular_values.data(), &u_unused, &ldu,
            vt.data(), &ldvt, work.data(), &work_length, &info, 1, 1);
  }
  if (auto error = lapack_error(info)) return errors::unexpected(std::move(*error));
  return SvdOutcome::kComputed;
}

}  // namespace curvalo::linalg
