// fit_circles: each cloud's entry is fit_circle on that cloud, bit for bit,
// for any number of threads; the order of labels and points; the errors of
// the whole call and of single clouds; and the interrupt check, which runs
// on the calling thread only and stops every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "cancellation/interrupt.h"
#include "fitting/circle_batch.h"
#include "fitting/messages.h"
#include "test_support.h"

namespace curvalo::fitting {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Points of many clouds interleaved: cloud c gets label labels_of[c], and
// its points are dealt round-robin into the arrays so no cloud is
// contiguous. Some clouds fail on purpose: one with 2 points, one collinear.
struct Batch {
  std::vector<double> xs, ys, weights;
  std::vector<std::int64_t> labels;
};

Batch interleaved(int clouds, int points) {
  std::vector<test_support::Cloud> parts;
  for (int c = 0; c < clouds; ++c)
    parts.push_back(test_support::on_circle(c, -2.0 * c, 1.0 + c % 5, 0.3 * c, 1.0 + c % 6, points,
                                            points, 0.01, static_cast<unsigned>(c + 1)));
  parts[1].xs.resize(2);
  parts[1].ys.resize(2);
  for (int k = 0; k < points; ++k) {  // cloud 2 on a line
    parts[2].xs[static_cast<std::size_t>(k)] = k;
    parts[2].ys[static_cast<std::size_t>(k)] = 3.0 * k - 1.0;
  }
  Batch batch;
  for (int k = 0; k < points; ++k)
    for (int c = clouds - 1; c >= 0; --c) {
      const auto& part = parts[static_cast<std::size_t>(c)];
      if (static_cast<std::size_t>(k) >= part.xs.size()) continue;
      batch.xs.push_back(part.xs[static_cast<std::size_t>(k)]);
      batch.ys.push_back(part.ys[static_cast<std::size_t>(k)]);
      batch.weights.push_back(1.0 + (k + c) % 3);
      // Labels out of order, negative and beyond 32 bits.
      batch.labels.push_back((c % 2 == 0 ? 1 : -1) * (std::int64_t{c} << 33) + c);
    }
  return batch;
}

TEST(FitCircles, EachCloudIsFitCircleOnItBitForBitForAnyThreads) {
  const Batch batch = interleaved(40, 30);
  for (bool weighted : {false, true}) {
    const std::span<const double> weights =
        weighted ? std::span<const double>(batch.weights) : std::span<const double>();
    for (unsigned threads : {1u, 2u, 4u, 64u}) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << " weighted " << weighted);
      const CircleFits fits =
          fit_circles(batch.xs, batch.ys, batch.labels, weights, CircleMethod::kGeometric, threads)
              .value();
      ASSERT_EQ(fits.labels.size(), 40u);
      for (std::size_t k = 0; k < fits.labels.size(); ++k) {
        if (k > 0) {
          EXPECT_LT(fits.labels[k - 1], fits.labels[k]);
        }
        // The cloud by hand: its points in the order they appear.
        std::vector<double> x, y, w;
        for (std::size_t i = 0; i < batch.xs.size(); ++i)
          if (batch.labels[i] == fits.labels[k]) {
            x.push_back(batch.xs[i]);
            y.push_back(batch.ys[i]);
            if (weighted) w.push_back(batch.weights[i]);
          }
        const CircleResult one = fit_circle(x, y, w, CircleMethod::kGeometric);
        if (!one) {
          EXPECT_EQ(fits.error[k], one.error().message);
          EXPECT_TRUE(std::isnan(fits.cx[k]) && std::isnan(fits.radius[k]) &&
                      std::isnan(fits.rms[k]) && std::isnan(fits.stderr_cx[k]));
          EXPECT_EQ(fits.converged[k], 0);
          continue;
        }
        const CircleFit& f = one.value();
        EXPECT_EQ(fits.error[k], "");
        EXPECT_TRUE(same_bits(fits.cx[k], f.cx));
        EXPECT_TRUE(same_bits(fits.cy[k], f.cy));
        EXPECT_TRUE(same_bits(fits.radius[k], f.radius));
        EXPECT_TRUE(same_bits(fits.rms[k], f.rms));
        EXPECT_TRUE(same_bits(fits.stderr_cx[k], f.standard_errors[0]));
        EXPECT_TRUE(same_bits(fits.stderr_cy[k], f.standard_errors[1]));
        EXPECT_TRUE(same_bits(fits.stderr_radius[k], f.standard_errors[2]));
        EXPECT_EQ(fits.iterations[k], f.iterations);
        EXPECT_EQ(fits.converged[k], f.converged ? 1 : 0);
      }
      // The two clouds made to fail did, with their own texts.
      std::size_t two_points = 0, line = 0;
      for (const std::string& e : fits.error) {
        two_points += e == messages::kTooFewPoints;
        line += e == messages::kNoFiniteCircle;
      }
      EXPECT_EQ(two_points, 1u);
      EXPECT_EQ(line, 1u);
    }
  }
}

// Labels already in order take the other path (the clouds are runs of the
// input, read in place): the same entries, bit for bit.
TEST(FitCircles, SortedLabelsGiveTheSameEntries) {
  const Batch mixed = interleaved(12, 20);
  Batch sorted;
  std::vector<std::size_t> order(mixed.labels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return mixed.labels[a] < mixed.labels[b]; });
  for (std::size_t i : order) {
    sorted.xs.push_back(mixed.xs[i]);
    sorted.ys.push_back(mixed.ys[i]);
    sorted.weights.push_back(mixed.weights[i]);
    sorted.labels.push_back(mixed.labels[i]);
  }
  for (unsigned threads : {1u, 3u}) {
    const CircleFits a =
        fit_circles(mixed.xs, mixed.ys, mixed.labels, mixed.weights, CircleMethod::kHyper, threads)
            .value();
    const CircleFits b = fit_circles(sorted.xs, sorted.ys, sorted.labels, sorted.weights,
                                     CircleMethod::kHyper, threads)
                             .value();
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.error, b.error);
    for (std::size_t k = 0; k < a.labels.size(); ++k) {
      EXPECT_TRUE(same_bits(a.cx[k], b.cx[k]));
      EXPECT_TRUE(same_bits(a.cy[k], b.cy[k]));
      EXPECT_TRUE(same_bits(a.radius[k], b.radius[k]));
      EXPECT_TRUE(same_bits(a.stderr_radius[k], b.stderr_radius[k]));
    }
  }
}

TEST(FitCircles, NoPointsNoClouds) {
  const std::vector<double> none;
  const std::vector<std::int64_t> no_labels;
  const CircleFits fits = fit_circles(none, none, no_labels, {}, CircleMethod::kHyper, 4).value();
  EXPECT_TRUE(fits.labels.empty());
  EXPECT_TRUE(fits.cx.empty());
  EXPECT_TRUE(fits.error.empty());
}

struct LengthCase {
  const char* name;
  std::size_t xs, ys, labels, weights;
  std::string_view message;
};
using test_support::PrintTo;

class FitCirclesLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FitCirclesLengths, FailTheWholeCall) {
  const LengthCase& c = GetParam();
  const std::vector<double> xs(c.xs, 1.0), ys(c.ys, 2.0), weights(c.weights, 1.0);
  const std::vector<std::int64_t> labels(c.labels, 7);
  const auto result = fit_circles(xs, ys, labels, weights, CircleMethod::kTaubin, 2);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, FitCirclesLengths,
    ::testing::Values(LengthCase{"ys", 5, 4, 5, 0, messages::kLengthsDiffer},
                      LengthCase{"labels", 5, 5, 6, 0, messages::kLabelLengthDiffers},
                      LengthCase{"weights", 5, 5, 5, 4, messages::kWeightLengthDiffers}),
    test_support::case_name);

TEST(ResolveWorkers, FollowsScipy) {
  EXPECT_EQ(resolve_workers(1).value(), 1u);
  EXPECT_EQ(resolve_workers(6).value(), 6u);
  EXPECT_GE(resolve_workers(-1).value(), 1u);
  for (std::int64_t bad :
       {std::int64_t{0}, std::int64_t{-2}, std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max()}) {
    const auto result = resolve_workers(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().message, messages::kWorkers);
  }
}

// The check of the call: counts its runs and the runs off the calling
// thread, and says stop at once.
std::atomic<int> g_checks{0};
std::atomic<int> g_checks_elsewhere{0};
std::thread::id g_caller;

bool stop_at_once(cancellation::Reading) {
  ++g_checks;
  if (std::this_thread::get_id() != g_caller) ++g_checks_elsewhere;
  return true;
}

struct CallersOwnError {};
bool raise_own_error(cancellation::Reading) {
  ++g_checks;
  if (std::this_thread::get_id() != g_caller) ++g_checks_elsewhere;
  throw CallersOwnError{};
}

// Work long by construction: the check runs after a budget of work, which
// these clouds exceed many times over, whichever thread fits what.
TEST(FitCircles, TheCallersCheckRunsOnTheCallingThreadOnlyAndStopsEveryThread) {
  const Batch batch = interleaved(400, 200);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << "threads " << threads);
    g_caller = std::this_thread::get_id();
    g_checks = 0;
    g_checks_elsewhere = 0;
    {
      cancellation::InterruptScope scope(&stop_at_once);
      EXPECT_THROW((void)fit_circles(batch.xs, batch.ys, batch.labels, {}, CircleMethod::kGeometric,
                                     threads),
                   cancellation::Interrupted);
    }
    EXPECT_EQ(g_checks, 1);
    EXPECT_EQ(g_checks_elsewhere, 0);
    g_checks = 0;
    {
      cancellation::InterruptScope scope(&raise_own_error);
      EXPECT_THROW((void)fit_circles(batch.xs, batch.ys, batch.labels, {}, CircleMethod::kGeometric,
                                     threads),
                   CallersOwnError);
    }
    EXPECT_EQ(g_checks, 1);
    EXPECT_EQ(g_checks_elsewhere, 0);
  }
}

// Once its own share is done the calling thread keeps running the check
// while it waits: one small cloud for it and one large for the other
// thread, in whichever order they are taken.
TEST(FitCircles, TheCallerChecksWhileItWaits) {
  const test_support::Cloud large =
      test_support::on_circle(0, 0, 1, 0, 6.0, 400000, 400000, 0.05, 9);
  Batch batch;
  batch.xs = large.xs;
  batch.ys = large.ys;
  batch.labels.assign(batch.xs.size(), 1);
  for (double v : {0.0, 1.0, 0.0}) batch.xs.push_back(v);
  for (double v : {0.0, 0.0, 1.0}) batch.ys.push_back(v);
  for (int k = 0; k < 3; ++k) batch.labels.push_back(0);
  g_caller = std::this_thread::get_id();
  g_checks = 0;
  g_checks_elsewhere = 0;
  {
    cancellation::InterruptScope scope(&stop_at_once);
    EXPECT_THROW(
        (void)fit_circles(batch.xs, batch.ys, batch.labels, {}, CircleMethod::kGeometric, 2),
        cancellation::Interrupted);
  }
  EXPECT_EQ(g_checks, 1);
  EXPECT_EQ(g_checks_elsewhere, 0);
}

}  // namespace
}  // namespace curvalo::fitting
