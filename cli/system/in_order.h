#pragma once
// Work on many inputs at once whose results come out in the order of the inputs.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "system/process.h"

namespace orsena::cli {

// Runs work(i) for every i in [0, n) on up to `workers` threads, and calls emit(i, result) on
// the calling thread in the order of i, each as soon as it and all before it are done. `work`
// must not throw. Where fewer threads can start, the work is shared among those that did.
template <class Work, class Emit>
void run_in_order(std::size_t n, unsigned workers, const Work& work, const Emit& emit) {
  using Result = decltype(work(std::size_t{0}));
  if (workers <= 1 || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      Result r = work(i);
      emit(i, r);
    }
    return;
  }
  std::vector<std::optional<Result>> done(n);
  std::mutex lock;
  std::condition_variable arrived;
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> threads;
  const std::size_t wanted = std::min<std::size_t>(workers, n);
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) {
          Result r = work(i);
          const std::lock_guard hold(lock);
          done[i] = std::move(r);
          arrived.notify_all();
        }
      });
    } catch (const std::exception&) {
      // The system lets no more threads start (ulimit -u, or no memory for a stack): the work
      // goes on with those that did, or here if none did.
      note_fewer_threads(threads.size(), wanted);
      if (threads.empty()) {
        run_in_order(n, 1, work, emit);
        return;
      }
      break;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::unique_lock hold(lock);
    arrived.wait(hold, [&] { return done[i].has_value(); });
    Result r = *std::move(done[i]);
    done[i].reset();
    hold.unlock();
    emit(i, r);
  }
}

}  // namespace orsena::cli
