// fit_circles: the clouds by label, fitted over threads.
#include "fitting/circle_batch.h"

#include <thread>

#include "errors/internal_failure.h"
#include "fitting/messages.h"

namespace curvalo::fitting {

errors::Expected<unsigned, errors::InvalidArgument> resolve_workers(std::int64_t workers) {
  if (workers == -1) {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1u : cores;
  }
  if (workers < 1 || workers > 1 << 16)
    return errors::unexpected(errors::InvalidArgument{std::string(messages::kWorkers)});
  return static_cast<unsigned>(workers);
}

errors::Expected<CircleFits, errors::InvalidArgument> fit_circles(std::span<const double>,
                                                                  std::span<const double>,
                                                                  std::span<const std::int64_t>,
                                                                  std::span<const double>,
                                                                  CircleMethod, unsigned) {
  errors::fail("fit_circles: not yet implemented");
}

}  // namespace curvalo::fitting
