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

#include "cancellation/pieces.h"
#include "errors/expected.h"
#include "errors/invalid_argument.h"

namespace curvalo::fitting {

struct Cloud {
  std::vector<double> x, y;   // the frame's coordinates
  std::vector<double> w;      // the weights in (0, 1]; empty for unit weights
  double mx = 0.0, my = 0.0;  // the centroid in the caller's coordinates
  double scale = 1.0;         // caller's = mx + scale * frame's
  std::size_t size() const { return x.size(); }
  // Unit weights are not stored: a product with 1.0 is exact, so a loop that
  // multiplies by weight(i) gives the same bits with them stored or not.
  double weight(std::size_t i) const { return w.empty() ? 1.0 : w[i]; }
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

// Runs body(state, i) for i in [0, n) in order and returns the state: the
// loop of a sum, piece by piece (cancellation::in_pieces). Each piece works
// on a local copy of the state, which the compiler keeps in registers (an
// accumulator reached through a captured reference would go through memory
// at every point).
template <class State, class Body>
State accumulate(std::size_t n, State state, Body&& body) {
  cancellation::in_pieces(0, n, 1, [&](std::size_t begin, std::size_t end) {
    State local = state;
    for (std::size_t i = begin; i < end; ++i) body(local, i);
    state = local;
  });
  return state;
}

}  // namespace curvalo::fitting
