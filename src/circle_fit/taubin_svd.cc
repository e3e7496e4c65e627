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
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <string>

#include "cancellation/pieces.h"
#include "circle_fit/circle.h"
#include "circle_fit/circle_kernels.h"
#include "circle_fit/fits.h"
#include "contract/published.h"
#include "errors/internal_failure.h"
#include "errors/linalg_error.h"
#include "linalg/svd.h"

namespace curvalo::circle_fit {

errors::Expected<Point, errors::InvalidArgument> taubin_svd(Coordinates xs, Coordinates ys) {
  // Lists of different lengths cannot form the design matrix, and that
  // comes before the emptiness check: one empty list beside a non-empty one
  // is a length mismatch, not an empty cloud.
  if (xs.size() != ys.size()) errors::fail_unexpected(errors::LinalgError{errors::ShapeError{}});
  const std::size_t n = xs.size();
  if (n == 0) {
    return errors::unexpected(errors::InvalidArgument{std::string(contract::kEmptyCloud)});
  }

  // The n x 3 design matrix [z0 xc yc], written by the SVD's `fill` into
  // storage the SVD owns, column-major. The centroid and s are handed out
  // only at the end, so that no store into the matrix can alias them.
  Point mean{};
  double s = 0.0;
  const auto design = [xs, ys, n, &mean, &s](std::span<double> a) {
    const std::size_t count = n;
    double* z = a.data();     // column 0: z, then z0
    double* xc = z + count;   // column 1
    double* yc = xc + count;  // column 2

    // The centroid, in the one pass that reads the caller's memory: it
    // copies the points into the columns they are centred in.
    const auto [mx, my] = copy_with_centroid(xs, ys, xc, yc);

    // Centring, and the squared radii z = xc^2 + yc^2 with their mean mz.
    const CircleKernels& kernels = circle_kernels();
    double z_sum = 0.0;
    cancellation::in_pieces(0, count, 1, [&](std::size_t start, std::size_t end) {
      z_sum = kernels.centre(xc, yc, z, start, end, mx, my, z_sum);
    });
    const double mz = z_sum / static_cast<double>(count);
    const double scale = 2.0 * std::sqrt(mz);

    // Non-finite coordinates, coordinates whose squares overflow, one point
    // or coincident points (s = 0, so z0 = 0/0) would leave a NaN or an
    // infinity in the matrix. There is no centre to find, and OpenBLAS's
    // dgesvd_ may never return on an infinite entry, so the SVD is declined.
    // The two sums above tell, with no pass of their own over the matrix:
    // every z is >= 0 or NaN, so a finite z_sum means every xc, yc and z is
    // finite; and with s > 0, |z - mz| <= z_sum <= 2 n mz bounds every z0 by
    // n sqrt(mz), which is finite.
    if (!(std::isfinite(z_sum) && scale > 0.0)) return false;

    // Scaling: z0 = (z - mz) / s.
    cancellation::in_pieces(0, count, 1, [&](std::size_t start, std::size_t end) {
      kernels.scale(z, start, end, mz, scale);
    });
    mean = Point{mx, my};
    s = scale;
    return true;
  };
  std::array<double, 3> singular_values;
  std::array<double, 9> vt;
  const auto outcome = linalg::right_singular_vectors(n, 3, design, singular_values, vt);
  if (!outcome) errors::fail_unexpected(outcome.error());
  if (outcome.value() == linalg::SvdOutcome::kDeclined) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    return Point{kNaN, kNaN};
  }

  // The right singular vector of the smallest singular value: row 2 of V^T,
  // column-major with leading dimension 3.
  const double g0 = vt[2 + 0 * 3];
  const double g1 = vt[2 + 1 * 3];
  const double g2 = vt[2 + 2 * 3];

  const double k = g0 / s;
  const double cx = mean[0] + ((-g1) / k) * 0.5;
  const double cy = mean[1] + ((-g2) / k) * 0.5;
  return Point{cx, cy};
}

}  // namespace curvalo::circle_fit
