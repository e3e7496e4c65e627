// fit_circles: the clouds by label, fitted over threads. Each cloud is
// gathered into buffers of its own thread and handed to fit_circle, so its
// result does not depend on which thread fits it or in what order.
#include "fitting/circle_batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "cancellation/interrupt.h"
#include "fitting/cloud.h"
#include "fitting/messages.h"

namespace curvalo::fitting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How often the calling thread, once its share is done, runs the caller's
// check while it waits for the others.
constexpr std::chrono::milliseconds kWaitCheckInterval{2};

// The check of the other threads: the shared stop flag, never the caller's.
thread_local const std::atomic<bool>* t_stop = nullptr;
bool stop_requested(cancellation::Reading) { return t_stop->load(std::memory_order_relaxed); }

class Batch {
 public:
  Batch(std::span<const double> xs, std::span<const double> ys,
        std::span<const std::int64_t> labels, std::span<const double> weights, CircleMethod method)
      : xs_(xs), ys_(ys), weights_(weights), method_(method), order_(xs.size()) {
    // The points by label, each cloud's in the order they appear.
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [labels](std::size_t i, std::size_t j) { return labels[i] < labels[j]; });
    cancellation::note_work(order_.size());
    for (std::size_t k = 0; k < order_.size(); ++k)
      if (k == 0 || labels[order_[k]] != labels[order_[k - 1]]) {
        starts_.push_back(k);
        out_.labels.push_back(labels[order_[k]]);
      }
    starts_.push_back(order_.size());
    const std::size_t clouds = out_.labels.size();
    for (auto* column : {&out_.cx, &out_.cy, &out_.radius, &out_.rms, &out_.stderr_cx,
                         &out_.stderr_cy, &out_.stderr_radius})
      column->assign(clouds, kNaN);
    out_.iterations.assign(clouds, 0);
    out_.converged.assign(clouds, 0);
    out_.error.assign(clouds, std::string());
  }

  std::size_t clouds() const { return out_.labels.size(); }
  std::atomic<bool>& stop() { return stop_; }

  // Fits clouds until none is left or the stop flag is set.
  void work() {
    std::vector<double> x, y, w;
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
      if (k >= clouds()) return;
      x.clear();
      y.clear();
      w.clear();
      for (std::size_t p = starts_[k]; p < starts_[k + 1]; ++p) {
        const std::size_t i = order_[p];
        x.push_back(xs_[i]);
        y.push_back(ys_[i]);
        if (!weights_.empty()) w.push_back(weights_[i]);
      }
      cancellation::note_work(x.size());
      const CircleResult result = fit_circle(x, y, w, method_);
      if (!result) {
        out_.error[k] = result.error().message;
        continue;
      }
      const CircleFit& fit = result.value();
      out_.cx[k] = fit.cx;
      out_.cy[k] = fit.cy;
      out_.radius[k] = fit.radius;
      out_.rms[k] = fit.rms;
      out_.stderr_cx[k] = fit.standard_errors[0];
      out_.stderr_cy[k] = fit.standard_errors[1];
      out_.stderr_radius[k] = fit.standard_errors[2];
      out_.iterations[k] = fit.iterations;
      out_.converged[k] = fit.converged ? 1 : 0;
    }
  }

  CircleFits take() { return std::move(out_); }

 private:
  std::span<const double> xs_, ys_, weights_;
  CircleMethod method_;
  std::vector<std::size_t> order_;
  std::vector<std::size_t> starts_;
  CircleFits out_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
};

// The other threads: started on construction, joined on destruction (which
// sets the stop flag first, so an unwinding caller does not wait for the
// remaining clouds).
class Helpers {
 public:
  Helpers(Batch& batch, unsigned count) : batch_(batch) {
    for (unsigned t = 0; t < count; ++t) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        break;  // the clouds go to the threads there are
      }
    }
  }
  ~Helpers() {
    batch_.stop().store(true, std::memory_order_relaxed);
    for (auto& thread : threads_) thread.join();
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  // Waits for the other threads to finish, running the caller's check
  // meanwhile; then rethrows the first exception one of them ended with.
  void wait() {
    std::unique_lock lock(mutex_);
    while (finished_ < threads_.size()) {
      if (done_.wait_for(lock, kWaitCheckInterval) == std::cv_status::timeout) {
        lock.unlock();
        cancellation::check_now();
        lock.lock();
      }
    }
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void run() {
    t_stop = &batch_.stop();
    {
      cancellation::InterruptScope scope(&stop_requested);
      try {
        batch_.work();
      } catch (const cancellation::Interrupted&) {
        // stopped by the flag: whoever set it reports why
      } catch (...) {
        batch_.stop().store(true, std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
    }
    std::lock_guard lock(mutex_);
    ++finished_;
    done_.notify_one();
  }

  Batch& batch_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t finished_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

errors::Expected<unsigned, errors::InvalidArgument> resolve_workers(std::int64_t workers) {
  if (workers == -1) {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1u : cores;
  }
  if (workers < 1 || workers > std::numeric_limits<unsigned>::max())
    return invalid(messages::kWorkers);
  return static_cast<unsigned>(workers);
}

errors::Expected<CircleFits, errors::InvalidArgument> fit_circles(
    std::span<const double> xs, std::span<const double> ys, std::span<const std::int64_t> labels,
    std::span<const double> weights, CircleMethod method, unsigned threads) {
  const std::size_t n = xs.size();
  if (ys.size() != n) return invalid(messages::kLengthsDiffer);
  if (labels.size() != n) return invalid(messages::kLabelLengthDiffers);
  if (!weights.empty() && weights.size() != n) return invalid(messages::kWeightLengthDiffers);

  Batch batch(xs, ys, labels, weights, method);
  const std::size_t others = std::min<std::size_t>(threads > 0 ? threads - 1 : 0,
                                                   batch.clouds() > 0 ? batch.clouds() - 1 : 0);
  if (others == 0) {
    batch.work();
    return batch.take();
  }
  {
    Helpers helpers(batch, static_cast<unsigned>(others));
    batch.work();  // an exception here stops and joins the helpers on the way out
    helpers.wait();
  }
  return batch.take();
}

}  // namespace curvalo::fitting
