// The interrupt check installed for the current call, one per thread, and
// the work count that runs it.
#include "cancellation/interrupt.h"

namespace curvalo::cancellation {
namespace {

[[gnu::tls_model("initial-exec")]] thread_local InterruptCheck g_check = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local Reading g_reading = Reading::kOwned;

}  // namespace

InterruptScope::InterruptScope(InterruptCheck check) noexcept : previous_(g_check) {
  g_check = check;
  detail::work_left = detail::kWorkBetweenChecks;
}

InterruptScope::~InterruptScope() { g_check = previous_; }

CallerMemoryPass::CallerMemoryPass(bool active) noexcept : previous_(g_reading) {
  if (active) g_reading = Reading::kCallerMemory;
}

CallerMemoryPass::~CallerMemoryPass() { g_reading = previous_; }

void detail::check_now() {
  work_left = kWorkBetweenChecks;
  if (g_check != nullptr && g_check(g_reading)) throw Interrupted{};
}

}  // namespace curvalo::cancellation
