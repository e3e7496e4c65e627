// Moré & Thuente (1994), "Line search algorithms with guaranteed sufficient
// decrease", ACM TOMS 20(3):286-307, in the authors' original safeguarded
// form: before a minimiser is bracketed trials lie in
// [stx, stp + 4 (stp - stx)]; stage one ends at the first trial with
// sufficient decrease and phi' >= min(mu, eta) phi'(0); the step selection
// clips its step after updating the interval and rejects inconsistent input.
//
// Mapping to the paper: mu = ftol, eta = gtol; the interval I = [alpha_l,
// alpha_u] is (best_, other_), alpha_t is stp_. The auxiliary function
// psi(alpha) = phi(alpha) - phi(0) - mu alpha phi'(0) is used as
// phi(alpha) - alpha gtest_ (the constant phi(0) cancels in every comparison
// and every interpolation). Cases 1 to 4 of the paper's section 4 are the
// branches of select_step().
#include "optim/more_thuente.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace curvalo::optim {
namespace {

using errors::OptimError;
using Endpoint = MoreThuente::Endpoint;

constexpr double kExtrapolation = 4.0;
// A bracket that has not shrunk below 66 % of its width two updates earlier
// is bisected: this bounds the number of trials once a minimiser is
// bracketed, whatever the interpolants do.
constexpr double kShrinkRatio = 0.66;
// A trial counts as at stpmin or stpmax when it is less than this away.
// Clamping assigns the bound itself, so this only matters near zero: with
// stpmin = 0, every trial below 2^-52 counts as at the bound.
constexpr double kAtBound = 0x1p-52;

OptimError search_failed(std::string text) {
  return {OptimError::Kind::kLineSearch, std::move(text)};
}

// Minimiser of the cubic through (u.f, u.g) at u.step and (v.f, v.g) at
// v.step, one of them the trial t, the other an end e of the interval. The
// scaling by s keeps the squares from overflowing. theta adds e's slope
// first, then t's, in all three cases that use it, as the published step
// selection has it (3 (fx - fp) / (stp - stx) + dx + dp, and dy + dp in the
// fourth case): the order of the two terms changes the last bit.
double cubic_minimiser(const Endpoint& u, const Endpoint& v, bool trial_first) {
  const double quotient = 3.0 * (u.f - v.f) / (v.step - u.step);
  const double theta = trial_first ? quotient + v.g + u.g : quotient + u.g + v.g;
  const double s = std::max({std::abs(theta), std::abs(u.g), std::abs(v.g)});
  double gamma = s * std::sqrt((theta / s) * (theta / s) - (u.g / s) * (v.g / s));
  if (v.step < u.step) gamma = -gamma;
  const double p = (gamma - u.g) + theta;
  const double q = ((gamma - u.g) + gamma) + v.g;
  return u.step + (p / q) * (v.step - u.step);
}

// Zero of the linear interpolant of the slopes at a and t.
double secant_step(const Endpoint& a, const Endpoint& t) {
  return t.step + (t.g / (t.g - a.g)) * (a.step - t.step);
}

// Chooses the next trial from the best point x, the other end y and the
// trial t, updates x, y and `bracketed`, and returns the new step; nothing
// (with x, y untouched) when the inputs contradict each other: t on the
// wrong side of x's slope, t outside an existing bracket, or lo > hi. That
// can only happen once rounding has stalled the search. A NaN step (an
// interpolant with no real minimiser) is returned unclamped.
std::optional<double> select_step(Endpoint& x, Endpoint& y, const Endpoint& t, bool& bracketed,
                                  double lo, double hi) {
  if ((bracketed && (t.step <= std::min(x.step, y.step) || t.step >= std::max(x.step, y.step))) ||
      x.g * (t.step - x.step) >= 0.0 || hi < lo) {
    return std::nullopt;
  }
  const bool opposite_slopes = t.g * (x.g / std::abs(x.g)) < 0.0;
  double next = 0.0;
  bool cap_towards_y = false;

  if (t.f > x.f) {
    // Case 1: a higher value, so a minimiser lies between x and t. The
    // cubic step is preferred when nearer x; otherwise it is averaged with
    // the quadratic one, which is more cautious.
    const double cubic = cubic_minimiser(x, t, false);
    const double quadratic =
        x.step + ((x.g / ((x.f - t.f) / (t.step - x.step) + x.g)) / 2.0) * (t.step - x.step);
    next = std::abs(cubic - x.step) < std::abs(quadratic - x.step)
               ? cubic
               : cubic + (quadratic - cubic) / 2.0;
    bracketed = true;
    cap_towards_y = true;
  } else if (opposite_slopes) {
    // Case 2: lower value and a slope sign change: bracketed. Take the step
    // farther from t so the interval shrinks from t's side.
    const double cubic = cubic_minimiser(t, x, true);
    const double secant = secant_step(x, t);
    next = std::abs(cubic - t.step) > std::abs(secant - t.step) ? cubic : secant;
    bracketed = true;
  } else if (std::abs(t.g) < std::abs(x.g)) {
    // Case 3: lower value, same slope sign, slope decreasing in size. The
    // cubic may have no minimiser beyond t; it is used only when it tends
    // to infinity in the direction of the step (r < 0, gamma != 0),
    // otherwise the interval end on t's side stands in for it.
    const double theta = 3.0 * (x.f - t.f) / (t.step - x.step) + x.g + t.g;
    const double s = std::max({std::abs(theta), std::abs(x.g), std::abs(t.g)});
    double gamma = s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (x.g / s) * (t.g / s)));
    if (t.step > x.step) gamma = -gamma;
    const double p = (gamma - t.g) + theta;
    const double q = (gamma + (x.g - t.g)) + gamma;
    const double r = p / q;
    double cubic = 0.0;
    if (r < 0.0 && gamma != 0.0) {
      cubic = t.step + r * (x.step - t.step);
    } else {
      cubic = t.step > x.step ? hi : lo;
    }
    const double secant = secant_step(x, t);
    if (bracketed) {
      next = std::abs(t.step - cubic) < std::abs(t.step - secant) ? cubic : secant;
    } else {
      next = std::abs(t.step - cubic) > std::abs(t.step - secant) ? cubic : secant;
    }
    cap_towards_y = true;
  } else {
    // Case 4: lower value, same slope sign, slope not decreasing: t says
    // nothing useful about x's side. Interpolate towards y if bracketed,
    // else extrapolate as far as allowed.
    if (bracketed) {
      next = cubic_minimiser(t, y, true);
    } else {
      next = t.step > x.step ? hi : lo;
    }
  }

  if (t.f > x.f) {
    y = t;
  } else {
    if (opposite_slopes) y = x;
    x = t;
  }

  // An interpolant can be NaN where the samples in finite arithmetic
  // contradict each other (the square root of a negative number): the
  // clamp below would turn it into an end of the interval, so it is
  // returned as it is, and the caller ends the search.
  if (std::isnan(next)) return next;
  next = std::max(lo, std::min(hi, next));
  if (bracketed && cap_towards_y) {
    const double cap = x.step + kShrinkRatio * (y.step - x.step);
    next = y.step > x.step ? std::min(cap, next) : std::max(cap, next);
  }
  return next;
}

bool finite(const Endpoint& e) {
  return std::isfinite(e.step) && std::isfinite(e.f) && std::isfinite(e.g);
}

}  // namespace

std::optional<OptimError> check_line_search(const LineSearchSettings& settings, double first_step) {
  // Each test is written so that NaN fails it.
  if (!(settings.ftol > 0.0 && settings.ftol < 1.0)) {
    return OptimError::invalid_parameter("line search parameter c1 (ftol) must lie in (0, 1)");
  }
  if (!(settings.gtol > 0.0 && settings.gtol < 1.0)) {
    return OptimError::invalid_parameter("line search parameter c2 (gtol) must lie in (0, 1)");
  }
  if (!(settings.xtol >= 0.0))
    return OptimError::invalid_parameter("line search parameter xtol must not be negative");
  if (!(settings.stpmin >= 0.0 && settings.stpmax >= settings.stpmin)) {
    return OptimError::invalid_parameter(
        "line search step bounds must satisfy 0 <= stpmin <= stpmax");
  }
  if (!(first_step > 0.0 && std::isfinite(first_step))) {
    return OptimError::invalid_parameter("line search first step must be positive and finite");
  }
  return std::nullopt;
}

errors::Expected<CheckedLineSearch, OptimError> CheckedLineSearch::check(
    const LineSearchSettings& settings, double first_step) {
  if (std::optional<OptimError> error = check_line_search(settings, first_step)) {
    return errors::unexpected(std::move(*error));
  }
  return CheckedLineSearch(settings, first_step);
}

errors::Expected<MoreThuente, OptimError> MoreThuente::start(LineSample at_zero,
                                                             const CheckedLineSearch& checked) {
  // A NaN slope passes on purpose: it is not known to point uphill, and the
  // first step selection refuses it.
  if (at_zero.g >= 0.0) {
    return errors::unexpected(search_failed("the search direction is not a descent direction"));
  }
  MoreThuente search(at_zero, checked.first_step(), checked.settings());
  if (std::optional<OptimError> error = search.prepare_trial()) {
    return errors::unexpected(std::move(*error));
  }
  return search;
}

MoreThuente::MoreThuente(LineSample at_zero, double first_step, const LineSearchSettings& settings)
    : settings_(settings),
      finit_(at_zero.f),
      ginit_(at_zero.g),
      gtest_(settings.ftol * at_zero.g),
      best_{0.0, at_zero.f, at_zero.g},
      other_{0.0, at_zero.f, at_zero.g},
      stp_(first_step),
      width_(settings.stpmax - settings.stpmin),
      width1_(2.0 * width_) {}

// Sets the interval the coming trial is chosen from, clamps the trial to
// the bounds, and falls back to the best step when the bracket has closed or
// rounding stalls: evaluating there again lets advance() end the search on
// the best point found.
std::optional<OptimError> MoreThuente::prepare_trial() {
  if (bracketed_) {
    stmin_ = std::min(best_.step, other_.step);
    stmax_ = std::max(best_.step, other_.step);
  } else {
    stmin_ = best_.step;
    stmax_ = stp_ + kExtrapolation * (stp_ - best_.step);
  }
  stp_ = std::max(stp_, settings_.stpmin);
  stp_ = std::min(stp_, settings_.stpmax);
  if ((bracketed_ && (stp_ <= stmin_ || stp_ >= stmax_)) || !selection_consistent_ ||
      (bracketed_ && stmax_ - stmin_ <= settings_.xtol * stmax_)) {
    stp_ = best_.step;
  }
  // Unbounded descent doubles as a reason for this test: stpmax is +inf by
  // default, and the unbracketed trials grow about fivefold each time until
  // they overflow.
  if (!std::isfinite(stp_)) return search_failed("the next trial step is not finite");
  return std::nullopt;
}

// There is no evaluation limit, so the search has to end by itself. With
// finite numbers it does: once bracketed, the bisection rule shrinks the
// interval geometrically until the xtol or rounding test fires, and before
// that the trials grow until they reach stpmax or overflow. A NaN defeats
// both arguments (every comparison with it is false, so no test fires) and
// an infinity turns widths into NaN; hence anything non-finite that reaches
// step selection, or a NaN step that it computes, ends the search as an
// error. Inconsistent but finite input
// is the rounding end instead, as the paper's algorithm has it: one more
// trial at the best step, then stop.
errors::Expected<std::optional<LineSearchEnd>, OptimError> MoreThuente::advance(LineSample trial) {
  using Outcome = std::optional<LineSearchEnd>;
  const double stp = stp_;
  const double ftest = finit_ + stp * gtest_;
  const bool sufficient_decrease = trial.f <= ftest;

  if (sufficient_decrease && std::abs(trial.g) <= settings_.gtol * -ginit_) {
    return Outcome{LineSearchEnd::kConverged};
  }
  // Later tests take precedence, so the most specific reason is reported.
  Outcome end;
  if ((bracketed_ && (stp <= stmin_ || stp >= stmax_)) || !selection_consistent_) {
    end = LineSearchEnd::kRounding;
  }
  if (std::abs(stp - settings_.stpmax) < kAtBound && sufficient_decrease && trial.g <= gtest_) {
    end = LineSearchEnd::kStepAtMax;
  }
  if (std::abs(stp - settings_.stpmin) < kAtBound && (!sufficient_decrease || trial.g >= gtest_)) {
    end = LineSearchEnd::kStepAtMin;
  }
  if (bracketed_ && stmax_ - stmin_ <= settings_.xtol * stmax_) {
    end = LineSearchEnd::kBracketClosed;
  }
  if (end) return end;

  if (stage_one_ && sufficient_decrease &&
      trial.g >= std::min(settings_.ftol, settings_.gtol) * ginit_) {
    stage_one_ = false;
  }

  const Endpoint t{stp, trial.f, trial.g};
  std::optional<double> next;
  if (stage_one_ && trial.f <= best_.f && !sufficient_decrease) {
    // Lower than the best so far but not low enough: choose on psi, whose
    // minimisers are the ones sought in stage one; shift back afterwards.
    const auto to_psi = [this](const Endpoint& e) {
      return Endpoint{e.step, e.f - e.step * gtest_, e.g - gtest_};
    };
    const auto to_phi = [this](const Endpoint& e) {
      return Endpoint{e.step, e.f + e.step * gtest_, e.g + gtest_};
    };
    Endpoint x = to_psi(best_);
    Endpoint y = to_psi(other_);
    const Endpoint tm = to_psi(t);
    if (!finite(x) || !finite(y) || !finite(tm) || !std::isfinite(stmin_) ||
        !std::isfinite(stmax_)) {
      return errors::unexpected(search_failed("step selection met a value that is not finite"));
    }
    next = select_step(x, y, tm, bracketed_, stmin_, stmax_);
    best_ = to_phi(x);
    other_ = to_phi(y);
  } else {
    if (!finite(best_) || !finite(other_) || !finite(t) || !std::isfinite(stmin_) ||
        !std::isfinite(stmax_)) {
      return errors::unexpected(search_failed("step selection met a value that is not finite"));
    }
    next = select_step(best_, other_, t, bracketed_, stmin_, stmax_);
  }
  if (next && std::isnan(*next)) {
    return errors::unexpected(search_failed("step selection met a value that is not finite"));
  }
  selection_consistent_ = next.has_value();
  if (next) stp_ = *next;

  if (bracketed_) {
    const double width = std::abs(other_.step - best_.step);
    if (width >= kShrinkRatio * width1_) stp_ = best_.step + 0.5 * (other_.step - best_.step);
    width1_ = width_;
    width_ = width;
  }
  if (std::optional<OptimError> error = prepare_trial())
    return errors::unexpected(std::move(*error));
  return Outcome{};
}

}  // namespace curvalo::optim
