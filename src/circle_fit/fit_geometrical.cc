// The geometrical fit: the centroid of the points.
#include "circle_fit/fits.h"

namespace curvalo::circle_fit {

Point fit_geometrical(Coordinates xs, Coordinates ys) { return centroid(xs, ys); }

}  // namespace curvalo::circle_fit
