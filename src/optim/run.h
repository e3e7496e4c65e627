// The optimisation run that Nelder-Mead and L-BFGS share: the method's own
// stop test and the iteration cap before every iteration, and the record of
// the best point met.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "cancellation/interrupt.h"
#include "errors/expected.h"
#include "errors/optim_error.h"
#include "optim/best_point.h"
#include "optim/vector.h"

namespace curvalo::optim {

// A point with its cost.
template <std::size_t N>
struct Candidate {
  Vector<N> point;
  double cost;
};

// What an iteration tells the run: go on, or stop here without an error
// (L-BFGS when its line search can make no step).
enum class Progress { kContinue, kEnded };

enum class RunEnd {
  kConverged,      // the method's stop test
  kIterationCap,   // max_iters iterations done
  kEndedByMethod,  // an iteration returned Progress::kEnded
};

template <std::size_t N>
struct RunResult {
  std::optional<Candidate<N>> best;  // none if every cost met was NaN
  std::uint64_t iterations;
  RunEnd end;
};

// A method plugs into run() with these operations:
//   initialize()  evaluates the start; current() is then valid. Failures of
//                 the start (an empty simplex) are internal failures.
//   converged()   the method's stop test, made before every iteration.
//   iterate()     one iteration; current() is its new point.
template <class M>
concept IterativeMethod = requires(M method, const M& view) {
  { M::kDimension } -> std::convertible_to<std::size_t>;
  method.initialize();
  { view.converged() } -> std::same_as<bool>;
  { method.iterate() } -> std::same_as<errors::Expected<Progress, errors::OptimError>>;
  { view.current() } -> std::convertible_to<const Candidate<M::kDimension>&>;
};

template <std::size_t N>
class BestRecord {
 public:
  void offer(const Candidate<N>& candidate) {
    if (replaces_best(candidate.cost, best_cost_)) {
      best_ = candidate;
      best_cost_ = candidate.cost;
    }
  }
  const std::optional<Candidate<N>>& best() const noexcept { return best_; }

 private:
  std::optional<Candidate<N>> best_;
  double best_cost_ = std::numeric_limits<double>::infinity();
};

// Runs `method` until its stop test holds, `max_iters` iterations are done,
// or an iteration ends the run. An iteration's error ends the run and is
// returned; the best point so far is then dropped with it.
template <IterativeMethod M>
errors::Expected<RunResult<M::kDimension>, errors::OptimError> run(M& method,
                                                                   std::uint64_t max_iters) {
  method.initialize();
  BestRecord<M::kDimension> record;
  record.offer(method.current());
  for (std::uint64_t k = 0;; ++k) {
    // The evaluations count their own work; this counts the iteration's, so
    // that a run whose iterations evaluate little or nothing (a simplex
    // that has collapsed) still answers signals.
    cancellation::note_work(16);
    if (method.converged()) return RunResult<M::kDimension>{record.best(), k, RunEnd::kConverged};
    if (k >= max_iters) return RunResult<M::kDimension>{record.best(), k, RunEnd::kIterationCap};
    auto progress = method.iterate();
    if (!progress) return errors::unexpected(std::move(progress).error());
    if (progress.value() == Progress::kEnded) {
      return RunResult<M::kDimension>{record.best(), k, RunEnd::kEndedByMethod};
    }
    record.offer(method.current());
  }
}

}  // namespace curvalo::optim
