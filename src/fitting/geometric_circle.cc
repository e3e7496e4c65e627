// The geometric circle fit: Levenberg-Marquardt on the weighted orthogonal
// distances, in the parametrisation of N. Chernov and C. Lesort, "Least
// squares fitting of circles", J. Math. Imaging Vision 23 (2005), which
// stays finite as the arc flattens into a line.
//
// The circle A z + B x + C y + D = 0 (z = x^2 + y^2) with B^2 + C^2 - 4 A D
// = 1 has radius 1 / (2 |A|) and centre -(B, C) / (2 A); A = 0 is a line.
// With P = A z + B x + C y + D and Q = sqrt(1 + 4 A P), the signed distance
// of a point from it is d = 2 P / (1 + Q). The parameters are (A, D, theta)
// with (B, C) = E (cos theta, sin theta), E = sqrt(1 + 4 A D) > 0, and
//   dd/dA = (z + 2 D u / E - d^2) / Q,  dd/dD = (1 + 2 A u / E) / Q,
//   dd/dtheta = E v / Q,
// u = x cos theta + y sin theta, v = -x sin theta + y cos theta.
//
// E = 0 (centre at the origin) is the one singular place, so the fit runs
// in coordinates whose origin is the start circle's point nearest to the
// centroid: the start has D = 0 and E = 1. The direction (cos theta,
// sin theta) is kept as a unit vector and each step turns it by the
// rational rotation of t = tan(phi / 2) (dtheta/dt = 2 at t = 0), so that
// no sine or cosine of the C library, whose last bits vary by machine,
// enters the result.
//
// The fit has converged when the cost is 0, when a step is below
// kStepTolerance or its predicted decrease below kDecreaseTolerance of the
// cost, or when no damping up to kMaxDamping lowers the cost (a minimum to
// working precision); it has not at the iteration cap, or when the cost or
// its derivatives stop being finite. Either way the result is the last
// point reached, which never costs more than the start.
#include <cmath>

#include "fitting/frame_circle.h"
#include "fitting/messages.h"
#include "fitting/pairs.h"
#include "fitting/small_matrix.h"

namespace curvalo::fitting {
namespace {

struct Params {
  double a = 0.0, d = 0.0;  // A and D
  double c = 1.0, s = 0.0;  // (cos theta, sin theta)
};

struct Evaluation {
  double cost = 0.0;  // sum w d^2
  Vec<3> gradient{};  // J^T W d, columns (A, D, t)
  Mat<3> normal{};    // J^T W J
};

// Marquardt's damping, its bounds, and the step below which the fit has
// converged (the frame's unit is the spread of the cloud, and A, D and t
// are of order one there or smaller).
constexpr double kInitialDamping = 1e-3;
constexpr double kMinDamping = 1e-15;
constexpr double kMaxDamping = 1e16;
constexpr double kStepTolerance = 1e-12;
// The Gauss-Newton model's decrease, relative to the cost, below which the
// fit stops: the step is then about 1e-9 of the noise's deviation or less
// even along the flat direction of a short arc, far below what the noise
// itself moves the circle.
constexpr double kDecreaseTolerance = 1e-18;

// The sums of one evaluation.
enum : std::size_t { kCost, kG0, kG1, kG2, kN00, kN01, kN02, kN11, kN12, kN22, kSums };

class Problem {
 public:
  Problem(const Cloud& cloud, double ox, double oy) : cloud_(cloud), ox_(ox), oy_(oy) {}

  // The cost, the gradient and the normal matrix. A trial point is
  // evaluated in full too: once accepted, it is where the next step starts.
  Evaluation evaluate(const Params& p) const {
    const double e = std::sqrt(1.0 + 4.0 * p.a * p.d);
    const double inv_e = 1.0 / e;
    const double b_coef = e * p.c, c_coef = e * p.s;
    const double minus_s = -p.s;
    const auto sums = accumulate_pairs<kSums>(cloud_, [&](auto& a, auto x, auto y, auto w) {
      const auto xi = x - ox_, yi = y - oy_;
      const auto z = xi * xi + yi * yi;
      const auto pi = p.a * z + b_coef * xi + c_coef * yi + p.d;
      const auto q = root(positive_part(1.0 + 4.0 * p.a * pi));
      const auto dist = 2.0 * pi / (1.0 + q);
      // Q = 0 only for a point at the centre, where the distance has no
      // derivative in the centre: that point steers no step.
      const auto iq = inverse_or_zero(q);
      const auto u = xi * p.c + yi * p.s;
      // yi c - xi s, written as a sum: the same bits, but GCC 12 would
      // otherwise pair it with u into one fused multiply-add-subtract
      // (vfmaddsub) when FMA is enabled, even with -ffp-contract=off, and a
      // build for a newer CPU would round differently.
      const auto v = yi * p.c + xi * minus_s;
      const auto j0 = (z + 2.0 * p.d * u * inv_e - dist * dist) * iq;
      const auto j1 = (1.0 + 2.0 * p.a * u * inv_e) * iq;
      const auto j2 = 2.0 * e * v * iq;
      const auto wd = w * dist;
      a[kCost] += wd * dist;
      a[kG0] += wd * j0;
      a[kG1] += wd * j1;
      a[kG2] += wd * j2;
      const auto wj0 = w * j0, wj1 = w * j1;
      a[kN00] += wj0 * j0;
      a[kN01] += wj0 * j1;
      a[kN02] += wj0 * j2;
      a[kN11] += wj1 * j1;
      a[kN12] += wj1 * j2;
      a[kN22] += w * j2 * j2;
    });
    Evaluation out;
    out.cost = sums[kCost];
    out.gradient = {sums[kG0], sums[kG1], sums[kG2]};
    out.normal = {{{sums[kN00], sums[kN01], sums[kN02]},
                   {sums[kN01], sums[kN11], sums[kN12]},
                   {sums[kN02], sums[kN12], sums[kN22]}}};
    return out;
  }

 private:
  const Cloud& cloud_;
  double ox_, oy_;
};

bool finite(const Evaluation& e) {
  bool ok = std::isfinite(e.cost);
  for (std::size_t r = 0; r < 3; ++r) {
    ok = ok && std::isfinite(e.gradient[r]);
    for (std::size_t k = 0; k < 3; ++k) ok = ok && std::isfinite(e.normal[r][k]);
  }
  return ok;
}

// -(g . step) - step^T H step / 2, the decrease of the cost the linearised
// distances predict.
double predicted_decrease(const Evaluation& e, const Vec<3>& step) {
  double linear = 0.0, quadratic = 0.0;
  for (std::size_t r = 0; r < 3; ++r) {
    linear += e.gradient[r] * step[r];
    double row = 0.0;
    for (std::size_t k = 0; k < 3; ++k) row += e.normal[r][k] * step[k];
    quadratic += step[r] * row;
  }
  return -linear - 0.5 * quadratic;
}

bool negligible(const Vec<3>& step) {
  return std::fabs(step[0]) <= kStepTolerance && std::fabs(step[1]) <= kStepTolerance &&
         std::fabs(step[2]) <= kStepTolerance;
}

// p moved by the step (dA, dD, t); false when it leaves the domain 1 + 4 A D > 0.
bool moved(const Params& p, const Vec<3>& step, Params& out) {
  out.a = p.a + step[0];
  out.d = p.d + step[1];
  if (!(1.0 + 4.0 * out.a * out.d > 0.0)) return false;
  const double t = step[2];
  const double t2 = t * t;
  const double cos_phi = (1.0 - t2) / (1.0 + t2);
  const double sin_phi = 2.0 * t / (1.0 + t2);
  // c cos - s sin as a sum with -sin: the same bits, and no pair of a sum
  // and a difference for GCC to fuse into vfmaddsub (see evaluate).
  const double minus_sin = -sin_phi;
  const double c = p.c * cos_phi + p.s * minus_sin;
  const double s = p.s * cos_phi + p.c * sin_phi;
  const double norm = std::sqrt(c * c + s * s);
  out.c = c / norm;
  out.s = s / norm;
  return std::isfinite(out.a) && std::isfinite(out.d) && std::isfinite(out.c) &&
         std::isfinite(out.s);
}

}  // namespace

errors::Expected<GeometricRun, errors::InvalidArgument> geometric_fit(const Cloud& cloud,
                                                                      FrameCircle start,
                                                                      std::int64_t max_iterations) {
  // The origin: the start circle's point nearest to the centroid (the
  // frame's origin); any point of the circle when the centroid is its centre.
  const double to_centroid = std::sqrt(start.a * start.a + start.b * start.b);
  double dir_x = 1.0, dir_y = 0.0;
  if (to_centroid > 0.0) {
    dir_x = -start.a / to_centroid;
    dir_y = -start.b / to_centroid;
  }
  const double ox = start.a + start.r * dir_x, oy = start.b + start.r * dir_y;
  const Problem problem(cloud, ox, oy);

  // The start: the centre lies at -r (dir_x, dir_y) from the origin.
  Params p{1.0 / (2.0 * start.r), 0.0, dir_x, dir_y};
  GeometricRun run;
  double damping = kInitialDamping;
  Evaluation here = problem.evaluate(p);
  for (std::int64_t it = 1; it <= max_iterations; ++it) {
    run.iterations = it;
    if (!finite(here)) break;
    if (here.cost == 0.0) {
      run.converged = true;
      break;
    }
    bool stalled = false, small_step = false;
    Vec<3> step{};
    for (;;) {
      Mat<3> damped = here.normal;
      for (std::size_t r = 0; r < 3; ++r)
        damped[r][r] += damping * (here.normal[r][r] > 0.0 ? here.normal[r][r] : 1.0);
      Mat<3> l;
      Params trial;
      if (cholesky<3>(damped, l)) {
        step = cholesky_solve<3>(l, {-here.gradient[0], -here.gradient[1], -here.gradient[2]});
        // A step this short, or one whose predicted decrease of the cost is
        // below kDecreaseTolerance of it, changes nothing that rounding of
        // the cost could show: the minimum is here.
        if (negligible(step) || predicted_decrease(here, step) <= kDecreaseTolerance * here.cost) {
          small_step = true;
          break;
        }
        if (moved(p, step, trial)) {
          const Evaluation there = problem.evaluate(trial);
          // A step that keeps the cost as it is is taken too: near the
          // minimum the cost's rounding hides what the step gains, and the
          // steps shrink until one of the tolerances stops the fit.
          if (there.cost <= here.cost) {
            p = trial;
            here = there;
            damping = std::fmax(damping / 10.0, kMinDamping);
            break;
          }
        }
      }
      damping *= 10.0;
      if (damping > kMaxDamping) {
        stalled = true;
        break;
      }
    }
    // No step lowers the cost, however short: a minimum to working precision.
    if (stalled) {
      run.converged = true;
      break;
    }
    if (small_step || negligible(step)) {
      run.converged = true;
      break;
    }
  }

  if (p.a == 0.0) return invalid(messages::kNoFiniteCircle);
  const double e = std::sqrt(1.0 + 4.0 * p.a * p.d);
  const auto circle = finite_circle(ox - e * p.c / (2.0 * p.a), oy - e * p.s / (2.0 * p.a),
                                    1.0 / (2.0 * std::fabs(p.a)));
  if (!circle) return errors::unexpected(circle.error());
  run.circle = circle.value();
  return run;
}

}  // namespace curvalo::fitting
