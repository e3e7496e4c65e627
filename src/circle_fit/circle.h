// The circle model of the least-squares fits: the point cloud, its spread
// statistic about a candidate centre, and the centroid every fit starts from.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "circle_fit/coordinates.h"
#include "circle_fit/point.h"

namespace curvalo::circle_fit {

// [mean of xs, mean of ys], each over its own list and summed from +0.0 in
// index order; a component is NaN when its list is empty. One pass, which
// reads the caller's memory in place if the coordinates are theirs.
Point centroid(Coordinates xs, Coordinates ys);

// The same centroid, bit for bit, from the same pass, which also copies xs
// to copy_xs and ys to copy_ys (as many values as each list holds): a fit
// that reads the points again reads the copies, so the caller's memory is
// read once.
Point copy_with_centroid(Coordinates xs, Coordinates ys, double* copy_xs, double* copy_ys);

// The cost at a point and its forward-difference gradient.
struct CostAndGradient {
  double cost;
  Point gradient;
};

// The circle model: a point cloud and the spread statistic about a
// candidate centre, which the least-squares fits minimise.
class Circle {
 public:
  // Copies coordinates in the caller's memory into storage of its own, in
  // the pass that takes their centroid: the Circle never reads the caller's
  // memory again. Coordinates the call owns already (converted from lists)
  // are read where they are, and must outlive the Circle. Surplus entries
  // of the longer list take no part in the statistic.
  Circle(Coordinates xs, Coordinates ys);
  Circle(const Circle&) = delete;
  Circle& operator=(const Circle&) = delete;

  // The coordinates the Circle reads: its copies, or the call's own.
  Coordinates xs() const noexcept { return xs_; }
  Coordinates ys() const noexcept { return ys_; }
  // centroid(xs(), ys()), taken while copying.
  const Point& centroid() const noexcept { return centroid_; }

  // Spread statistic: the sum over the paired points of (s[i] - mean s)^2,
  // where s[i] is the squared deviation of point i's distance from the mean
  // distance. Reads entries 0 and 1 of `centre`; fails (index out of range)
  // with fewer when there are points. Not reentrant: it reuses a working
  // array, so one Circle serves one optimisation at a time.
  double mean_distance_to_center(std::span<const double> centre) const;

  // The objective of both least-squares methods.
  double cost(std::span<const double> p) const;

  // Forward-difference gradient of cost with the absolute step 2^-26.
  Point gradient(std::span<const double> p) const;

  // cost(p) and gradient(p), bit for bit, from one pass over the points: the
  // gradient's first evaluation is the cost itself.
  CostAndGradient cost_and_gradient(std::span<const double> p) const;

  // costs[k] = cost(points[k]) for every k, up to four points per pass.
  void costs(std::span<const Point> points, std::span<double> costs) const;

 private:
  std::unique_ptr<double[]> storage_;  // the copies, xs then ys; null if none
  Coordinates xs_;
  Coordinates ys_;
  Point centroid_;
  // The statistic's working storage, one block per call, not zero-filled:
  // every evaluation writes what it reads.
  std::size_t work_size_;
  std::unique_ptr<double[]> work_;
};

}  // namespace curvalo::circle_fit
