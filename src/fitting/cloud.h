// A point cloud checked and brought into the frame the fits work in: the
// points of positive weight, centred on their weighted centroid and scaled
// so that their weighted mean squared distance from it is 1, the weights
// divided by the largest. The algebraic fits are well conditioned there,
// and no square of a coordinate overflows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "cancellation/interrupt.h"
#include "errors/expected.h"
#include "errors/invalid_argument.h"

namespace curvalo::fitting {

struct Cloud {
  std::vector<double> x, y, w;  // the frame's coordinates and the weights in (0, 1]
  double mx = 0.0, my = 0.0;    // the centroid in the caller's coordinates
  double scale = 1.0;           // caller's = mx + scale * frame's
  std::size_t size() const { return x.size(); }
};

errors::Unexpected<errors::InvalidArgument> invalid(std::string_view text);

// Checks, in this order: the lengths (weights unless empty), at least
// `min_points` points (`too_few` otherwise), finite coordinates, finite and
// non-negative weights, at least 3 points of positive weight, and points
// not all in one place; then builds the frame.
errors::Expected<Cloud, errors::InvalidArgument> make_cloud(std::span<const double> xs,
                                                            std::span<const double> ys,
                                                            std::span<const double> weights,
                                                            std::size_t min_points,
                                                            std::string_view too_few);

// Points per report of work to the interrupt check.
inline constexpr std::size_t kBlock = 4096;

// Calls body(begin, end) over [0, n) in blocks, in order, reporting each
// block's work.
template <class Body>
void for_blocks(std::size_t n, Body&& body) {
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t end = n - begin < kBlock ? n : begin + kBlock;
    body(begin, end);
    cancellation::note_work(end - begin);
  }
}

// Runs body(state, i) for i in [0, n) in order and returns the state: the
// loop of a sum. Each block works on a local copy of the state, which the
// compiler keeps in registers (an accumulator reached through a captured
// reference would go through memory at every point).
template <class State, class Body>
State accumulate(std::size_t n, State state, Body&& body) {
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t end = n - begin < kBlock ? n : begin + kBlock;
    State local = state;
    for (std::size_t i = begin; i < end; ++i) body(local, i);
    state = local;
    cancellation::note_work(end - begin);
  }
  return state;
}

// The same sum over four lanes: point i goes to lane i mod 4, each lane sums
// its points in order, and the lanes are combined as (0 + 1) + (2 + 3) with
// State::add. The order is fixed, so every machine gets the same bits; the
// four independent sums let the compiler run them side by side (two by two
// in one SSE2 or NEON register).
template <class State, class Body>
State accumulate_lanes(std::size_t n, Body&& body) {
  static_assert(kBlock % 4 == 0);
  State lane[4] = {};
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t end = n - begin < kBlock ? n : begin + kBlock;
    State l0 = lane[0], l1 = lane[1], l2 = lane[2], l3 = lane[3];
    std::size_t i = begin;
    for (; i + 4 <= end; i += 4) {
      body(l0, i);
      body(l1, i + 1);
      body(l2, i + 2);
      body(l3, i + 3);
    }
    if (i < end) body(l0, i++);
    if (i < end) body(l1, i++);
    if (i < end) body(l2, i++);
    lane[0] = l0;
    lane[1] = l1;
    lane[2] = l2;
    lane[3] = l3;
    cancellation::note_work(end - begin);
  }
  lane[0].add(lane[1]);
  lane[2].add(lane[3]);
  lane[0].add(lane[2]);
  return lane[0];
}

}  // namespace curvalo::fitting
