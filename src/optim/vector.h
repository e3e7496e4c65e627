// The point type of the optimisers: N coordinates, by value.
#pragma once

#include <array>
#include <cstddef>

namespace curvalo::optim {

template <std::size_t N>
using Vector = std::array<double, N>;

}  // namespace curvalo::optim
