// Several threads poll, wake and cancel the same calls at once. Every continuation handed to a
// poll must be told exactly once, and what it is told must follow the rules.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "async/future.h"
#include "orsena_ffi.h"
#include "support/countdown.h"

namespace orsena::ffi::async {
namespace {

using test::start_countdown;

void release_nothing(ByteBuffer) {}

// One continuation handed to one poll; `callback_data` is its address.
struct Told {
  std::atomic<int> times{0};
  std::atomic<std::int8_t> result{-1};
  bool expect_ready = false;  // the poll began after cancel had returned

  std::uint64_t data() { return reinterpret_cast<std::uintptr_t>(this); }
  static void on(std::uint64_t callback_data, std::int8_t poll_result) {
    auto* self = reinterpret_cast<Told*>(static_cast<std::uintptr_t>(callback_data));
    self->result.store(poll_result, std::memory_order_relaxed);
    self->times.fetch_add(1, std::memory_order_release);
  }
};

// Spins until `done` or a generous deadline; a lost wake-up shows as a timeout, not a hang.
template <class Done>
bool wait_for(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A poller and a waker per call play rounds: the poller announces a round and polls, the waker
// sees the round and wakes once. The wake-up may land before the poll's step, between its step
// and storing the continuation, or after: each round must tell the continuation exactly once.
TEST(FutureThreads, NoWakeUpIsLost) {
  constexpr int kCalls = 8;
  constexpr std::uint32_t kRounds = 300;
  struct Pair {
    std::vector<Told> told{kRounds};
    std::atomic<std::uint32_t> round{0};
    std::atomic<bool> stuck{false};
  };
  std::vector<std::unique_ptr<Pair>> pairs;
  std::vector<std::jthread> threads;
  for (int i = 0; i < kCalls; ++i) {
    auto& pair = *pairs.emplace_back(std::make_unique<Pair>());
    Started call =
        start_countdown<std::uint64_t>(kRounds, static_cast<std::uint64_t>(i), release_nothing);
    threads.emplace_back([&pair, waker = call.waker] {
      for (std::uint32_t r = 1; r <= kRounds; ++r) {
        if (!wait_for([&] { return pair.round.load() >= r || pair.stuck.load(); })) return;
        if (pair.stuck.load()) return;
        waker.wake();
      }
    });
    threads.emplace_back([&pair, handle = call.handle] {
      for (std::uint32_t r = 1; r <= kRounds; ++r) {
        Told& told = pair.told[r - 1];
        pair.round.store(r);
        ffi_orsena_ffi_future_poll_u64(handle, Told::on, told.data());
        if (!wait_for([&] { return told.times.load(std::memory_order_acquire) > 0; })) {
          pair.stuck.store(true);
          break;
        }
      }
      ffi_orsena_ffi_future_free_u64(handle);
    });
  }
  threads.clear();  // joins
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    const Pair& pair = *pairs[static_cast<std::size_t>(i)];
    ASSERT_FALSE(pair.stuck.load()) << "a wake-up was lost";
    for (std::uint32_t r = 1; r <= kRounds; ++r) {
      const Told& told = pair.told[r - 1];
      ASSERT_EQ(told.times.load(), 1) << "round " << r;
      ASSERT_EQ(told.result.load(), r < kRounds ? FUTURE_POLL_AGAIN : FUTURE_READY)
          << "round " << r;
    }
  }
}

// Two pollers that do not wait for their continuations (so they keep replacing each other), a
// waker that keeps waking until after free, and sometimes a canceller, all on one call at once.
TEST(FutureThreads, ConcurrentPollsWakeUpsAndCancelsTellEachContinuationOnce) {
  constexpr int kCalls = 150;
  constexpr int kPollsEach = 16;
  constexpr std::uint64_t kValue = 0xC0FFEE;
  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    const bool cancels = i % 3 != 0;
    const auto steps = static_cast<std::uint32_t>(1 + i % 7);
    Started call = start_countdown<std::uint64_t>(steps, kValue, release_nothing);
    std::vector<Told> told(2 * kPollsEach);
    std::atomic<bool> cancel_returned{false};
    std::atomic<bool> freed{false};
    std::latch go(cancels ? 4 : 3);

    std::jthread waker([&go, &freed, waker = std::move(call.waker)] {
      go.arrive_and_wait();
      while (!freed.load()) waker.wake();
      waker.wake();  // after free: the waker's hold keeps the state alive
    });
    {
      std::vector<std::jthread> racers;
      for (int p = 0; p < 2; ++p) {
        racers.emplace_back([&, p] {
          go.arrive_and_wait();
          for (int k = 0; k < kPollsEach; ++k) {
            Told& mine = told[static_cast<std::size_t>(p * kPollsEach + k)];
            mine.expect_ready = cancel_returned.load();
            ffi_orsena_ffi_future_poll_u64(call.handle, Told::on, mine.data());
          }
        });
      }
      if (cancels) {
        racers.emplace_back([&] {
          go.arrive_and_wait();
          for (int k = 0; k < i % 5; ++k) std::this_thread::yield();
          ffi_orsena_ffi_future_cancel_u64(call.handle);
          cancel_returned.store(true);
        });
      }
    }  // joins the pollers and the canceller

    CallStatus status{CALL_SUCCESS, ByteBuffer{0, 0, nullptr}};
    const std::uint64_t got = ffi_orsena_ffi_future_complete_u64(call.handle, &status);
    if (status.code == CALL_SUCCESS) {
      EXPECT_EQ(got, kValue);
    } else {
      // Only a call that was cancelled, or never reached its last step, has nothing to take.
      EXPECT_EQ(status.code, CALL_CANCELLED);
      EXPECT_EQ(got, 0u);
    }
    ffi_orsena_ffi_future_free_u64(call.handle);  // tells the one still stored, if any
    freed.store(true);
    waker.join();

    for (std::size_t k = 0; k < told.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(told[k].times.load(), 1);
      if (told[k].expect_ready) {
        EXPECT_EQ(told[k].result.load(), FUTURE_READY);
      }
    }
  }
}

}  // namespace
}  // namespace orsena::ffi::async
