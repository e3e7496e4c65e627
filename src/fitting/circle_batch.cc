// fit_circles: the clouds by label, fitted over threads. Each cloud is
// gathered into buffers of its own thread and handed to fit_circle, so its
// result does not depend on which thread fits it or in what order.
#include "fitting/circle_batch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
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

// The indices of the points, ordered by label and, within a label, as they
// appear: a stable least-significant-digit radix sort on the label's bits
// (sign flipped, so that negative labels come first), one pass per byte in
// which the labels differ. Empty when the labels are already in order: the
// clouds are then runs of the input as it stands.
std::vector<std::size_t> order_by_label(std::span<const std::int64_t> labels) {
  const std::size_t n = labels.size();
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = labels[i - 1] <= labels[i];
  cancellation::note_work(n);
  if (sorted) return {};
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});

  const auto key = [labels](std::size_t i) {
    return static_cast<std::uint64_t>(labels[i]) ^ (std::uint64_t{1} << 63);
  };
  std::vector<std::size_t> other(n);
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (std::size_t i = 0; i < n; ++i) ++start[((key(order[i]) >> shift) & 0xff) + 1];
    cancellation::note_work(n);
    bool one_bucket = false;
    for (std::size_t b = 1; b <= 256; ++b) one_bucket = one_bucket || start[b] == n;
    if (one_bucket) continue;  // every label has the same byte here
    for (std::size_t b = 1; b <= 256; ++b) start[b] += start[b - 1];
    for (std::size_t i = 0; i < n; ++i) other[start[(key(order[i]) >> shift) & 0xff]++] = order[i];
    cancellation::note_work(n);
    order.swap(other);
  }
  return order;
}

class Batch {
 public:
  Batch(std::span<const double> xs, std::span<const double> ys,
        std::span<const std::int64_t> labels, std::span<const double> weights, CircleMethod method)
      : xs_(xs), ys_(ys), weights_(weights), method_(method), order_(order_by_label(labels)) {
    const std::size_t n = labels.size();
    const auto label_at = [&](std::size_t k) { return labels[order_.empty() ? k : order_[k]]; };
    for (std::size_t k = 0; k < n; ++k)
      if (k == 0 || label_at(k) != label_at(k - 1)) {
        starts_.push_back(k);
        out_.labels.push_back(label_at(k));
      }
    starts_.push_back(n);
    cancellation::note_work(n);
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

  // Clouds taken at a time: runs of neighbouring entries, so that threads
  // seldom write into the same cache line of the results, yet short enough
  // to share the work out evenly.
  void set_chunk(unsigned threads) {
    const std::size_t per_thread = clouds() / (8 * std::size_t{threads});
    chunk_ = per_thread < 1 ? 1 : (per_thread > 32 ? 32 : per_thread);
  }

  // Fits clouds until none is left or the stop flag is set.
  void work() {
    std::vector<double> x, y, w;
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::size_t first = next_.fetch_add(chunk_, std::memory_order_relaxed);
      if (first >= clouds()) return;
      const std::size_t last = first + chunk_ < clouds() ? first + chunk_ : clouds();
      for (std::size_t k = first; k < last; ++k) {
        if (stop_.load(std::memory_order_relaxed)) return;
        fit_one(k, x, y, w);
      }
    }
  }

  // Fits cloud k: a run of the input where the labels were in order, else
  // gathered into the buffers of the calling thread. The same values in the
  // same order either way, so the same bits.
  void fit_one(std::size_t k, std::vector<double>& x, std::vector<double>& y,
               std::vector<double>& w) {
    const std::size_t begin = starts_[k], count = starts_[k + 1] - begin;
    std::span<const double> cx = xs_.subspan(begin, count), cy = ys_.subspan(begin, count),
                            cw = weights_.empty() ? weights_ : weights_.subspan(begin, count);
    if (!order_.empty()) {
      x.clear();
      y.clear();
      w.clear();
      for (std::size_t p = begin; p < begin + count; ++p) {
        const std::size_t i = order_[p];
        x.push_back(xs_[i]);
        y.push_back(ys_[i]);
        if (!weights_.empty()) w.push_back(weights_[i]);
      }
      cancellation::note_work(count);
      cx = x;
      cy = y;
      cw = w;
    }
    const CircleResult result = fit_circle(cx, cy, cw, method_);
    if (!result) {
      out_.error[k] = result.error().message;
      return;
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

  CircleFits take() { return std::move(out_); }

 private:
  std::span<const double> xs_, ys_, weights_;
  CircleMethod method_;
  std::vector<std::size_t> order_;  // empty: the labels are in order
  std::vector<std::size_t> starts_;
  CircleFits out_;
  std::size_t chunk_ = 1;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
};

// The other threads: started on construction, joined on destruction (which
// sets the stop flag first, so an unwinding caller does not wait for the
// remaining clouds).
class Helpers {
 public:
  Helpers(Batch& batch, unsigned count) : batch_(batch) {
    // Reserved first, so that nothing but starting a thread can fail once
    // one runs: a constructor that threw with threads running would leave
    // them unjoined.
    threads_.reserve(count);
    for (unsigned t = 0; t < count; ++t) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (...) {
        break;  // no thread (system_error, bad_alloc): the clouds go to the threads there are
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
  batch.set_chunk(threads > 0 ? threads : 1);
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
