// Many circle fits at once: one per distinct label, over worker threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "errors/expected.h"
#include "errors/invalid_argument.h"
#include "fitting/circle_fit.h"

namespace curvalo::fitting {

// One entry per cloud, in increasing label order. Where a cloud's fit
// failed, `error` holds its text (messages.h), the numbers are NaN,
// `iterations` is 0 and `converged` is 0; elsewhere `error` is empty.
struct CircleFits {
  std::vector<std::int64_t> labels;
  std::vector<double> cx, cy, radius, rms;
  std::vector<double> stderr_cx, stderr_cy, stderr_radius;
  std::vector<std::int64_t> iterations;
  std::vector<std::uint8_t> converged;
  std::vector<std::string> error;
};

// The number of threads for `workers` as SciPy takes it: a positive count
// as it is, -1 for every core the machine reports (at least 1); any other
// value is an InvalidArgument (messages::kWorkers).
errors::Expected<unsigned, errors::InvalidArgument> resolve_workers(std::int64_t workers);

// Fits one circle per distinct label: cloud k is the points whose label is
// the k-th smallest, in the order they appear. Each cloud's entry is
// bit for bit what fit_circle returns for that cloud alone, for any number
// of threads. Lengths that differ (xs, ys, labels, and weights unless
// empty) fail the whole call; every other failure is the cloud's own.
//
// `threads` >= 1 (resolve_workers): the calling thread fits clouds too and
// is the only one that runs the interrupt check installed for this call
// (through note_work while it fits, and every few milliseconds while it
// waits for the others). When that check unwinds (Interrupted or an error
// of the caller's), the other threads stop within one budget of work (they
// check a shared flag, never the caller's check), are joined, and the
// exception goes on. An exception on another thread (an internal failure,
// bad_alloc) stops the rest likewise and is rethrown on the calling thread.
// A thread that cannot be started leaves its clouds to the others.
//
// The spans must not change during the call, and are read from other
// threads: hand over memory the call owns.
errors::Expected<CircleFits, errors::InvalidArgument> fit_circles(
    std::span<const double> xs, std::span<const double> ys, std::span<const std::int64_t> labels,
    std::span<const double> weights, CircleMethod method, unsigned threads);

}  // namespace curvalo::fitting
