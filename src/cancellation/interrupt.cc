// The interrupt check installed for the current call, one per thread, and
// the work count that runs it.
#include "cancellation/interrupt.h"

namespace curvalo::cancellation {
namespace {

[[gnu::tls_model("initial-exec")]] thread_local InterruptCheck g_check = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local Reading g_reading = Reading::kOwned;
// In the unstoppable tail of a pass over the caller's memory: no check runs
// until the pass ends, so a pending signal waits for the next check.
[[gnu::tls_model("initial-exec")]] thread_local bool g_finishing = false;

}  // namespace

InterruptScope::InterruptScope(InterruptCheck check) noexcept : previous_(g_check) {
  g_check = check;
  detail::work_left = detail::kWorkBetweenChecks;
}

InterruptScope::~InterruptScope() { g_check = previous_; }

CallerMemoryPass::CallerMemoryPass(std::size_t units, bool active) noexcept
    : left_(units), active_(active), previous_(g_reading), previous_finishing_(g_finishing) {
  if (!active_) return;
  g_reading = Reading::kCallerMemory;
  if (left_ <= kUnstoppableTail) finishing();
}

CallerMemoryPass::~CallerMemoryPass() {
  g_reading = previous_;
  g_finishing = previous_finishing_;
}

void CallerMemoryPass::finishing() noexcept {
  if (active_) g_finishing = true;
}

void detail::check_now() {
  work_left = kWorkBetweenChecks;
  if (g_finishing) return;
  if (g_check != nullptr && g_check(g_reading)) throw Interrupted{};
}

}  // namespace curvalo::cancellation
