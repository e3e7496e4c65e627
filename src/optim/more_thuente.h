// Line search for a step that meets the strong Wolfe conditions, with
// safeguarded cubic and quadratic step selection (Moré & Thuente 1994).
//
// The search works on phi(alpha) = f(x + alpha d) and its slope phi'(alpha)
// alone, so it serves L-BFGS and can be exercised on the one-dimensional
// test functions of the paper directly. Its state machine (MoreThuente)
// asks for one trial at a time; more_thuente() drives it with a callable.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "errors/expected.h"
#include "errors/optim_error.h"

namespace curvalo::optim {

struct LineSearchSettings {
  double ftol = 1e-4;   // c1, sufficient decrease (the paper's mu)
  double gtol = 0.9;    // c2, curvature (the paper's eta)
  double xtol = 1e-10;  // relative width at which the bracket counts as closed
  double stpmin = 0x1p-26;
  double stpmax = std::numeric_limits<double>::infinity();
};

// phi and phi' at one step.
struct LineSample {
  double f;
  double g;
};

// The settings and first step a search accepts: 0 < ftol < 1, 0 < gtol < 1
// (ftol = gtol is allowed, as in the paper's own test problems),
// xtol >= 0, 0 <= stpmin <= stpmax, first step positive and finite. NaN
// fails every test. The error is kInvalidParameter and names the setting.
std::optional<errors::OptimError> check_line_search(const LineSearchSettings& settings,
                                                    double first_step);

// Settings and a first step that passed check_line_search(), made only by
// check(): a search started from them is not checked again, so L-BFGS
// checks its line search once per run, not once per iteration.
class CheckedLineSearch {
 public:
  static errors::Expected<CheckedLineSearch, errors::OptimError> check(
      const LineSearchSettings& settings, double first_step);

  const LineSearchSettings& settings() const noexcept { return settings_; }
  double first_step() const noexcept { return first_step_; }

 private:
  CheckedLineSearch(const LineSearchSettings& settings, double first_step) noexcept
      : settings_(settings), first_step_(first_step) {}

  LineSearchSettings settings_;
  double first_step_;
};

// How a search ended. Only kConverged guarantees both Wolfe conditions; the
// others still hand back the last trial, which the caller may take.
enum class LineSearchEnd {
  kConverged,     // sufficient decrease and |phi'| <= gtol |phi'(0)|
  kRounding,      // trial not strictly inside the bracket, or inconsistent step-selection inputs
  kStepAtMax,     // at stpmax and still descending steeply
  kStepAtMin,     // at stpmin without sufficient decrease, or slope >= ftol phi'(0)
  kBracketClosed  // bracket narrower than xtol times its upper end
};

struct LineSearchResult {
  double step;  // the last trial step
  double f;     // phi there
  double g;     // phi' there
  std::uint64_t evaluations;
  LineSearchEnd end;
};

// The search as a state machine: evaluate phi at step(), pass the sample to
// advance(), repeat until advance() reports an end.
class MoreThuente {
 public:
  // A step with phi and phi' there: an end of the interval, or a trial.
  struct Endpoint {
    double step;
    double f;
    double g;
  };

  // Fails (kLineSearch) when phi'(0) >= 0. A NaN phi'(0) is not refused
  // here: the first step selection meets it and fails.
  static errors::Expected<MoreThuente, errors::OptimError> start(LineSample at_zero,
                                                                 const CheckedLineSearch& checked);

  // The next trial step.
  double step() const noexcept { return stp_; }

  // Takes phi and phi' at step(). Returns the end if this trial ends the
  // search, nothing if step() now holds the next trial, or a kLineSearch
  // error when step selection meets a value that is not finite.
  errors::Expected<std::optional<LineSearchEnd>, errors::OptimError> advance(LineSample trial);

 private:
  MoreThuente(LineSample at_zero, double first_step, const LineSearchSettings& settings);
  std::optional<errors::OptimError> prepare_trial();

  LineSearchSettings settings_;
  double finit_;
  double ginit_;
  double gtest_;    // ftol * phi'(0): slope of the sufficient-decrease line
  Endpoint best_;   // stx, fx, gx: the step with the least (modified) value so far
  Endpoint other_;  // sty, fy, gy: the other end of the interval
  double stp_;
  double stmin_ = 0.0;  // interval the current trial was chosen from
  double stmax_ = 0.0;
  double width_;   // |sty - stx| after the latest bracketed update
  double width1_;  // ... and after the one before
  bool bracketed_ = false;
  bool stage_one_ = true;
  bool selection_consistent_ = true;
};

// Runs a whole search from step 0, where phi and phi' are `at_zero` (not
// evaluated again, not counted). `phi(step)` returns a LineSample. There is
// no evaluation limit: the search ends by its own rules, and a non-finite
// value met in step selection, or a non-finite trial step, is an error.
template <class Phi>
errors::Expected<LineSearchResult, errors::OptimError> more_thuente(
    Phi&& phi, LineSample at_zero, const CheckedLineSearch& checked) {
  auto started = MoreThuente::start(at_zero, checked);
  if (!started) return errors::unexpected(std::move(started).error());
  MoreThuente& search = started.value();
  for (std::uint64_t evaluations = 1;; ++evaluations) {
    const double stp = search.step();
    const LineSample trial = phi(stp);
    auto outcome = search.advance(trial);
    if (!outcome) return errors::unexpected(std::move(outcome).error());
    if (const std::optional<LineSearchEnd> end = outcome.value()) {
      return LineSearchResult{stp, trial.f, trial.g, evaluations, *end};
    }
  }
}

// The same, first failing as check_line_search() does.
template <class Phi>
errors::Expected<LineSearchResult, errors::OptimError> more_thuente(
    Phi&& phi, LineSample at_zero, double first_step, const LineSearchSettings& settings) {
  auto checked = CheckedLineSearch::check(settings, first_step);
  if (!checked) return errors::unexpected(std::move(checked).error());
  return more_thuente(std::forward<Phi>(phi), at_zero, checked.value());
}

}  // namespace curvalo::optim
