// The least-squares circle fit: minimises the spread statistic over the
// centre by Nelder-Mead from a simplex around the centroid, or by L-BFGS
// from the centroid.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "circle_fit/fits.h"
#include "contract/published.h"
#include "diagnostics/stderr_writer.h"
#include "errors/internal_failure.h"
#include "errors/optim_error.h"
#include "optim/lbfgs.h"
#include "optim/nelder_mead.h"
#include "optim/run.h"

namespace curvalo::circle_fit {
namespace {

constexpr std::size_t kManyPoints = 10000;
// Radius of the initial simplex in units of the spread statistic at the
// centroid. Points equidistant from their centroid give a statistic of 0:
// the simplex then collapses onto the centroid and the run stops at once.
constexpr double kSimplexSpread = 5.0;
constexpr double kTwoPi = 6.283185307179586;
// The best point of a finished run; every way a run can fail is an internal
// failure here, since fit_lsq's caller has no error value to expect.
Point take_best(errors::Expected<optim::RunResult<2>, errors::OptimError> outcome) {
  if (!outcome) errors::fail_unexpected(errors::LSQError{std::move(outcome).error()});
  const std::optional<optim::Candidate<2>>& best = outcome.value().best;
  if (!best) errors::fail(std::string(contract::kNoBestPoint));
  return best->point;
}

// The objective of both methods. The batch and combined forms let the
// optimisers evaluate several points in one pass over the cloud.
struct SpreadObjective {
  const Circle* circle;
  double operator()(const Point& p) const { return circle->cost(p); }
  void costs(std::span<const Point> points, std::span<double> out) const {
    circle->costs(points, out);
  }
  double cost(const Point& p) const { return circle->cost(p); }
  Point gradient(const Point& p) const { return circle->gradient(p); }
  CostAndGradient cost_and_gradient(const Point& p) const { return circle->cost_and_gradient(p); }
};

Point fit_by_nelder_mead(const Circle& circle, const FitCircleParams& params) {
  if (circle.xs().size() > kManyPoints) diagnostics::write_stderr(contract::kManyPointsWarning);
  optim::NelderMead method(SpreadObjective{&circle}, initial_simplex(circle, params.n_vertices));
  return take_best(optim::run(method, params.max_iters));
}

Point fit_by_lbfgs(const Circle& circle, const FitCircleParams& params) {
  optim::LbfgsSettings settings;
  settings.line_search.ftol = params.precision;
  auto method = optim::Lbfgs<2, SpreadObjective>::create(SpreadObjective{&circle},
                                                         circle.centroid(), settings);
  if (!method) errors::fail_unexpected(errors::LSQError{std::move(method).error()});
  return take_best(optim::run(method.value(), params.max_iters));
}

}  // namespace

std::vector<Point> initial_simplex(const Circle& circle, std::int8_t n_vertices) {
  const Point centre = circle.centroid();
  const double radius = circle.mean_distance_to_center(centre) * kSimplexSpread;
  std::vector<Point> vertices;
  if (n_vertices <= 0) return vertices;
  vertices.reserve(static_cast<std::size_t>(n_vertices));
  const double count = static_cast<double>(n_vertices);
  for (int k = 0; k < n_vertices; ++k) {
    const double theta = (static_cast<double>(k) * kTwoPi) / count;
    vertices.push_back(
        {centre[0] + std::cos(theta) * radius, centre[1] + std::sin(theta) * radius});
  }
  return vertices;
}

Point fit_lsq(Coordinates xs, Coordinates ys, const FitCircleParams& params) {
  // The copy comes first: a pass over the caller's memory may be stopped
  // and made again from the start, and nothing is written before it ends.
  const Circle circle(xs, ys);
  if (xs.size() != ys.size()) diagnostics::write_stderr(contract::kLengthWarning);
  if (params.method == "nelder_mead") return fit_by_nelder_mead(circle, params);
  if (params.method == "lbfgs") return fit_by_lbfgs(circle, params);
  errors::fail(std::string(contract::kUnknownMethod));
}

}  // namespace curvalo::circle_fit
