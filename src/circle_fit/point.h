// A point of the plane: a centre the fits return, a candidate centre of the
// spread statistic, and the parameter vector the optimisers move.
#pragma once

#include "optim/vector.h"

namespace curvalo::circle_fit {

// (x, y).
using Point = optim::Vector<2>;

}  // namespace curvalo::circle_fit
