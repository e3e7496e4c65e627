// Taubin's algebraic circle fit, solved by SVD.
//
// G. Taubin, "Estimation of planar curves, surfaces and nonplanar space
// curves defined by implicit equations", IEEE Trans. PAMI 13(11), 1991.
// The points are centred on their centroid (mx, my) and the circle is
// written k·(xc² + yc²) + g1·xc + g2·yc − k·mz = 0. Scaling the centred
// squared radii z to z0 = (z − mz) / s with s = 2·√mz turns Taubin's
// generalised eigenproblem into the smallest right singular vector
// (g0, g1, g2) of the n × 3 matrix [z0 xc yc]; then k = g0 / s and the
// centre is (mx − g1 / (2k), my − g2 / (2k)).
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "cancellation/interrupt.h"
#include "circle_fit/fits.h"
#include "contract/published.h"
#include "errors/internal_failure.h"
#include "errors/linalg_error.h"
#include "linalg/lapack_status.h"
#include "linalg/svd.h"

namespace curvalo::circle_fit {
namespace {

// Points per piece of a pass between two counts of work.
constexpr std::size_t kBlock = std::size_t{1} << 14;

// The LWORK a usable query asks for; an unusable one is reported later, in
// the order the fit has always reported it, and sizes nothing now.
std::size_t workspace_hint(const errors::Expected<double, errors::LinalgError>& queried) {
  if (!queried) return 1;
  const double size = std::trunc(queried.value());
  if (!(size >= 1.0 &&
        size <= static_cast<double>(std::numeric_limits<linalg::LapackInt>::max()))) {
    return 1;
  }
  return static_cast<std::size_t>(size);
}

// Centres [start, end) of the copies in place, stores their squared radii,
// and adds them to z_sum in index order. Out of line, with the sum in and
// out by value, so that it stays in a register (see circle.cc).
[[gnu::noinline]] double centre_block(double* xc, double* yc, double* z, std::size_t start,
                                      std::size_t end, double mx, double my,
                                      double z_sum) noexcept {
  for (std::size_t i = start; i < end; ++i) {
    xc[i] = xc[i] - mx;
    yc[i] = yc[i] - my;
    z[i] = xc[i] * xc[i] + yc[i] * yc[i];
    z_sum += z[i];
  }
  return z_sum;
}

}  // namespace

errors::Expected<Point, errors::InvalidArgument> taubin_svd(Coordinates xs, Coordinates ys) {
  // Lists of different lengths cannot form the design matrix, and that
  // comes before the emptiness check: one empty list beside a non-empty one
  // is a length mismatch, not an empty cloud.
  if (xs.size() != ys.size()) errors::fail_unexpected(errors::LinalgError{errors::ShapeError{}});
  const std::size_t n = xs.size();
  if (n == 0) {
    return errors::unexpected(errors::InvalidArgument{std::string(contract::kEmptyCloud)});
  }

  // One block of storage for the call, the n x 3 design matrix first, in
  // the column-major layout dgesvd_ reads, then its workspace, the singular
  // values and V^T. Not zero-filled: every entry is written before use.
  const auto queried = linalg::query_svd_workspace(n, 3);
  const std::size_t lwork = workspace_hint(queried);
  const std::size_t size = 3 * n + lwork + 3 + 9;
  const auto storage = std::make_unique_for_overwrite<double[]>(size);
  const std::span<double> design(storage.get(), 3 * n);
  const std::span<double> work(storage.get() + 3 * n, lwork);
  const std::span<double> singular_values(storage.get() + 3 * n + lwork, 3);
  const std::span<double> vt(storage.get() + 3 * n + lwork + 3, 9);
  double* z = design.data();  // column 0: z, then z0
  double* xc = z + n;         // column 1
  double* yc = xc + n;        // column 2

  // The centroid, in the one pass that reads the caller's memory: it copies
  // the points into the columns they are centred in.
  const auto [mx, my] = copy_with_centroid(xs, ys, xc, yc);

  // Centring, and the squared radii z = xc^2 + yc^2 with their mean mz.
  double z_sum = 0.0;
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = std::min(n, start + kBlock);
    z_sum = centre_block(xc, yc, z, start, end, mx, my, z_sum);
    cancellation::note_work(end - start);
  }
  const double mz = z_sum / static_cast<double>(n);
  const double s = 2.0 * std::sqrt(mz);

  // Non-finite coordinates, coordinates whose squares overflow, one point
  // or coincident points (s = 0, so z0 = 0/0) would leave a NaN or an
  // infinity in the matrix. There is no centre to find, and OpenBLAS's
  // dgesvd_ may never return on an infinite entry, so the SVD is not asked.
  // The two sums above tell, with no pass of their own over the matrix:
  // every z is >= 0 or NaN, so a finite z_sum means every xc, yc and z is
  // finite; and with s > 0, |z - mz| <= z_sum <= 2 n mz bounds every z0 by
  // n sqrt(mz), which is finite.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!(std::isfinite(z_sum) && s > 0.0)) return Point{kNaN, kNaN};

  // Scaling: z0 = (z - mz) / s.
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = std::min(n, start + kBlock);
    for (std::size_t i = start; i < end; ++i) z[i] = (z[i] - mz) / s;
    cancellation::note_work(end - start);
  }

  if (!queried) errors::fail_unexpected(queried.error());
  (void)linalg::workspace_length(queried.value(), "dgesvd_");  // fails on a size LAPACK cannot mean
  if (auto error =
          linalg::right_singular_vectors_in_place(design, n, 3, work, singular_values, vt)) {
    errors::fail_unexpected(*error);
  }

  // The right singular vector of the smallest singular value: row 2 of V^T,
  // column-major with leading dimension 3.
  const double g0 = vt[2 + 0 * 3];
  const double g1 = vt[2 + 1 * 3];
  const double g2 = vt[2 + 2 * 3];

  const double k = g0 / s;
  const double cx = mx + ((-g1) / k) * 0.5;
  const double cy = my + ((-g2) / k) * 0.5;
  return Point{cx, cy};
}

}  // namespace curvalo::circle_fit
