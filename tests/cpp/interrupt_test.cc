// The Ctrl-C hook of the core: checks run once per budget of work, only
// while a scope is installed, and a check that says stop ends a fit with
// Interrupted.
#include "cancellation/interrupt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "circle_fit/fits.h"

namespace curvalo::cancellation {
namespace {

int g_checks = 0;
int g_stop_after = 0;  // the check says stop from this call on; 0: never

bool counting_check(Reading) {
  ++g_checks;
  return g_stop_after != 0 && g_checks >= g_stop_after;
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_checks = 0;
    g_stop_after = 0;
  }
};

TEST_F(InterruptTest, ChecksOncePerBudgetOfWork) {
  const InterruptScope scope(&counting_check);
  const auto budget = static_cast<std::size_t>(detail::kWorkBetweenChecks);
  for (std::size_t i = 0; i < budget / 100; ++i) note_work(100);
  EXPECT_EQ(g_checks, 0);
  note_work(200);
  EXPECT_EQ(g_checks, 1);
  note_work(10 * budget);  // one large piece of work: one check
  EXPECT_EQ(g_checks, 2);
}

TEST_F(InterruptTest, NoScopeNoCheckAndScopesNest) {
  const auto budget = static_cast<std::size_t>(detail::kWorkBetweenChecks);
  note_work(2 * budget);  // nothing installed: nothing to run, nothing thrown
  {
    const InterruptScope outer(&counting_check);
    {
      const InterruptScope inner(nullptr);
      note_work(2 * budget);
    }
    EXPECT_EQ(g_checks, 0);
    note_work(2 * budget);
    EXPECT_EQ(g_checks, 1);
  }
  note_work(2 * budget);
  EXPECT_EQ(g_checks, 1);
}

TEST_F(InterruptTest, StopEndsAFitThatWouldRunForever) {
  // Nelder-Mead's absolute stop test never holds on a cloud of radius 1e3,
  // so only the check can end this run.
  std::vector<double> xs, ys;
  for (int i = 0; i < 50; ++i) {
    xs.push_back(1000.0 * static_cast<double>(i % 7) + 3.0 * i);
    ys.push_back(1000.0 * static_cast<double>(i % 5) - 2.0 * i);
  }
  circle_fit::FitCircleParams params;
  params.method = "nelder_mead";
  params.max_iters = UINT64_MAX;
  g_stop_after = 3;
  const InterruptScope scope(&counting_check);
  EXPECT_THROW(circle_fit::fit_lsq(xs, ys, params), Interrupted);
  EXPECT_EQ(g_checks, 3);
}

TEST_F(InterruptTest, CentroidCountsItsPoints) {
  // A single pass over the points is long work too when there are billions.
  const auto budget = static_cast<std::size_t>(detail::kWorkBetweenChecks);
  const std::vector<double> xs(3 * budget, 1.0);
  const std::vector<double> ys(budget, 2.0);
  const InterruptScope scope(&counting_check);
  const circle_fit::Point centre = circle_fit::fit_geometrical(xs, ys);
  EXPECT_EQ(centre[0], 1.0);
  EXPECT_EQ(centre[1], 2.0);
  EXPECT_GE(g_checks, 2);
  g_stop_after = g_checks + 1;
  EXPECT_THROW(circle_fit::fit_geometrical(xs, ys), Interrupted);
}

TEST_F(InterruptTest, APassOverTheCallersMemoryIsNotStoppedInItsTail) {
  // A check that always says stop: a pass no longer than the tail ends all
  // the same, and runs no check; a longer one stops at its first check.
  const double one = 1.0;
  const auto budget = static_cast<std::size_t>(detail::kWorkBetweenChecks);
  g_stop_after = 1;
  const InterruptScope scope(&counting_check);
  for (const std::size_t n : {kUnstoppableTail, kUnstoppableTail + 4 * budget}) {
    const circle_fit::Coordinates values(&one, n, 0, /*caller_memory=*/true);
    if (n == kUnstoppableTail) {
      EXPECT_EQ(circle_fit::fit_geometrical(values, values), (circle_fit::Point{1.0, 1.0}));
      EXPECT_EQ(g_checks, 0);
    } else {
      EXPECT_THROW(circle_fit::fit_geometrical(values, values), Interrupted);
      EXPECT_EQ(g_checks, 1);
    }
  }
}

}  // namespace
}  // namespace curvalo::cancellation
