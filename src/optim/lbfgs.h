// Limited-memory BFGS with a Moré-Thuente line search (Nocedal & Wright,
// Numerical Optimization, 2nd ed., Algorithm 7.4 for the two-loop recursion,
// Algorithm 7.5 for the method, equation (7.20) for the initial scaling;
// Moré & Thuente 1994 for the line search).
//
// Mapping: x_k, f_k, g_k are current_.point, current_.cost, gradient_;
// the memory holds the pairs s_i = x_{i+1} - x_i, y_i = g_{i+1} - g_i,
// oldest first, with rho_i = 1 / (y_i^T s_i); gamma_k = s^T y / y^T y of the
// newest pair scales H_k^0 = gamma_k I; the direction is d_k = -H_k g_k.
// Pairs are never skipped, whatever the sign of y^T s: a direction that is
// then not one of descent is refused by the line search, and that ends the
// run normally.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "errors/expected.h"
#include "errors/optim_error.h"
#include "optim/evaluated_points.h"
#include "optim/more_thuente.h"
#include "optim/run.h"

namespace curvalo::optim {

// Sum of a[i] b[i] from +0.0 in index order.
template <std::size_t N>
double dot(const Vector<N>& a, const Vector<N>& b) noexcept {
  double sum = 0.0;
  for (std::size_t i = 0; i < N; ++i) sum += a[i] * b[i];
  return sum;
}

// The correction pairs, first in first out, and the product H_k g.
template <std::size_t N>
class CorrectionMemory {
 public:
  explicit CorrectionMemory(std::size_t capacity) : capacity_(capacity) {
    pairs_.reserve(capacity);
    alphas_.resize(capacity);
  }

  std::size_t size() const noexcept { return pairs_.size(); }

  // Appends (s, y), dropping the oldest pair when the memory is full.
  void push(const Vector<N>& s, const Vector<N>& y) {
    const Pair pair{s, y, 1.0 / dot(y, s)};
    if (pairs_.size() < capacity_) {
      pairs_.push_back(pair);
    } else {
      std::rotate(pairs_.begin(), pairs_.begin() + 1, pairs_.end());
      pairs_.back() = pair;
    }
  }

  // H_k g by the two-loop recursion: newest to oldest, scale, oldest to
  // newest. With no pair stored, H_k = I.
  Vector<N> inverse_hessian_times(const Vector<N>& g) {
    Vector<N> q = g;
    for (std::size_t i = pairs_.size(); i-- > 0;) {
      const Pair& p = pairs_[i];
      alphas_[i] = p.rho * dot(p.s, q);
      for (std::size_t j = 0; j < N; ++j) q[j] = q[j] - alphas_[i] * p.y[j];
    }
    double gamma = 1.0;
    if (!pairs_.empty())
      gamma = dot(pairs_.back().s, pairs_.back().y) / dot(pairs_.back().y, pairs_.back().y);
    Vector<N> r;
    for (std::size_t j = 0; j < N; ++j) r[j] = gamma * q[j];
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      const Pair& p = pairs_[i];
      const double beta = p.rho * dot(p.y, r);
      for (std::size_t j = 0; j < N; ++j) r[j] = r[j] + (alphas_[i] - beta) * p.s[j];
    }
    return r;
  }

 private:
  struct Pair {
    Vector<N> s;
    Vector<N> y;
    double rho;
  };

  std::size_t capacity_;
  std::vector<Pair> pairs_;
  std::vector<double> alphas_;  // scratch of the first loop, kept to avoid allocating per call
};

struct LbfgsSettings {
  std::size_t memory = 5;                  // correction pairs kept
  double gradient_tolerance = 0x1p-26;     // stop when ||g|| is below it
  double cost_change_tolerance = 0x1p-52;  // stop when |f_{k-1} - f_k| is below it
  double first_step = 1.0;                 // initial trial of every line search
  LineSearchSettings line_search{};        // the line search's own defaults
};

// L-BFGS needs c1 in (0, c2) and c2 below 1, which is stricter than the
// line search alone; the rest is the line search's own check, whose result
// serves every iteration. NaN fails.
inline errors::Expected<CheckedLineSearch, errors::OptimError> check_lbfgs(
    const LbfgsSettings& settings) {
  const LineSearchSettings& ls = settings.line_search;
  if (!(ls.ftol > 0.0 && ls.ftol < ls.gtol)) {
    return errors::unexpected(
        errors::OptimError::invalid_parameter("line search parameter c1 must lie in (0, c2)"));
  }
  if (!(ls.gtol < 1.0)) {
    return errors::unexpected(
        errors::OptimError::invalid_parameter("line search parameter c2 must lie in (c1, 1)"));
  }
  if (settings.memory == 0) {
    return errors::unexpected(errors::OptimError::invalid_parameter(
        "L-BFGS memory must hold at least one correction pair"));
  }
  return CheckedLineSearch::check(ls, settings.first_step);
}

// The objective of L-BFGS: its value, and its gradient as a Vector<N>. Both
// are functions of the point alone: a point met again in a line search is
// not evaluated again.
template <class P, std::size_t N>
concept DifferentiableObjective = requires(P& problem, const Vector<N>& x) {
  { problem.cost(x) } -> std::convertible_to<double>;
  { problem.gradient(x) } -> std::convertible_to<Vector<N>>;
};

template <std::size_t N, DifferentiableObjective<N> Problem>
class Lbfgs {
 public:
  static constexpr std::size_t kDimension = N;

  // Checks the settings (check_lbfgs) before anything is evaluated.
  static errors::Expected<Lbfgs, errors::OptimError> create(Problem problem, const Vector<N>& start,
                                                            const LbfgsSettings& settings) {
    auto line_search = check_lbfgs(settings);
    if (!line_search) return errors::unexpected(std::move(line_search).error());
    return Lbfgs(std::move(problem), start, settings, line_search.value());
  }

  void initialize() {
    evaluate(current_.point, current_.cost, gradient_);
    previous_cost_ = std::numeric_limits<double>::infinity();
  }

  // Both bounds are absolute. Right after initialize() the previous cost is
  // +inf, so only the gradient bound can hold there.
  bool converged() const {
    if (std::sqrt(dot(gradient_, gradient_)) < settings_.gradient_tolerance) return true;
    return std::abs(previous_cost_ - current_.cost) < settings_.cost_change_tolerance;
  }

  // One iteration. A line search that fails (not a descent direction, or a
  // non-finite value) ends the run with Progress::kEnded and leaves the
  // current point as it was; line_search_error() then says why.
  errors::Expected<Progress, errors::OptimError> iterate() {
    const Vector<N> hg = memory_.inverse_hessian_times(gradient_);
    Vector<N> direction;
    for (std::size_t j = 0; j < N; ++j) direction[j] = -hg[j];

    const Vector<N>& x = current_.point;
    Candidate<N> trial{};
    Vector<N> trial_gradient{};
    // A step small enough to leave x where it is finds x itself.
    evaluated_.clear();
    evaluated_.remember(x, current_.cost, gradient_);
    const auto phi = [&](double step) {
      for (std::size_t j = 0; j < N; ++j) trial.point[j] = x[j] + step * direction[j];
      if (const auto* seen = evaluated_.find(trial.point)) {
        trial.cost = seen->cost;
        trial_gradient = seen->gradient;
      } else {
        evaluate(trial.point, trial.cost, trial_gradient);
        evaluated_.remember(trial.point, trial.cost, trial_gradient);
      }
      return LineSample{trial.cost, dot(trial_gradient, direction)};
    };
    auto searched =
        more_thuente(phi, LineSample{current_.cost, dot(gradient_, direction)}, line_search_);
    if (!searched) {
      line_search_error_ = std::move(searched).error();
      return Progress::kEnded;
    }
    // The search's last trial is the new point, so `trial_gradient` already
    // is g_{k+1}: the objective is deterministic, and evaluating it again
    // at the same point would cost a second gradient for identical bits.
    Vector<N> s, y;
    for (std::size_t j = 0; j < N; ++j) {
      s[j] = trial.point[j] - x[j];
      y[j] = trial_gradient[j] - gradient_[j];
    }
    memory_.push(s, y);
    previous_cost_ = current_.cost;
    current_ = trial;
    gradient_ = trial_gradient;
    return Progress::kContinue;
  }

  const Candidate<N>& current() const noexcept { return current_; }
  const Vector<N>& gradient() const noexcept { return gradient_; }
  const std::optional<errors::OptimError>& line_search_error() const noexcept {
    return line_search_error_;
  }

 private:
  // The cost and gradient at x. A problem that computes both together (its
  // gradient's first evaluation being the cost) is asked once.
  void evaluate(const Vector<N>& x, double& cost, Vector<N>& gradient) {
    if constexpr (requires { problem_.cost_and_gradient(x); }) {
      const auto both = problem_.cost_and_gradient(x);
      cost = both.cost;
      gradient = both.gradient;
    } else {
      cost = problem_.cost(x);
      gradient = problem_.gradient(x);
    }
  }

  Lbfgs(Problem problem, const Vector<N>& start, const LbfgsSettings& settings,
        const CheckedLineSearch& line_search)
      : problem_(std::move(problem)),
        settings_(settings),
        line_search_(line_search),
        memory_(settings.memory),
        current_{start, std::numeric_limits<double>::quiet_NaN()} {}

  Problem problem_;
  LbfgsSettings settings_;
  CheckedLineSearch line_search_;  // settings_'s line search, checked by create()
  CorrectionMemory<N> memory_;
  Candidate<N> current_;
  Vector<N> gradient_{};
  double previous_cost_ = std::numeric_limits<double>::infinity();
  std::optional<errors::OptimError> line_search_error_;
  EvaluatedPoints<N> evaluated_;  // of the current line search
};

}  // namespace curvalo::optim
