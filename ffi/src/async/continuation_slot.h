#pragma once
// Where a polled call keeps the continuation that waits for it to progress. The slot decides,
// under its own lock, which continuation must be told what; the caller of each transition runs
// that continuation after the lock is released, so a continuation may re-enter any function of
// the call.

#include <cstdint>
#include <optional>

#include "async/lock.h"
#include "orsena_ffi.h"

namespace orsena::ffi::async {

// A continuation to run once no lock is held.
struct Invocation {
  FutureContinuation continuation;
  std::uint64_t callback_data;
  std::int8_t poll_result;

  void run() const { continuation(callback_data, poll_result); }
};

class ContinuationSlot {
 public:
  // The continuation of a poll that found the call unfinished. Empty: stored. Woken: the slot
  // empties and the continuation is told to poll again. Waiting: the new one is stored and the
  // one it replaces is told to poll again. Cancelled: the continuation is told the call is ready.
  [[nodiscard]] std::optional<Invocation> park(FutureContinuation continuation,
                                               std::uint64_t callback_data);

  // The call made progress. Waiting: the slot empties and its continuation is told to poll
  // again. Empty: the wake-up is kept for the next poll. Woken or cancelled: nothing changes.
  [[nodiscard]] std::optional<Invocation> wake();

  // The call is abandoned for good; a waiting continuation is told it is ready.
  [[nodiscard]] std::optional<Invocation> cancel();

  [[nodiscard]] bool cancelled() const;

 private:
  enum class State : std::uint8_t { empty, woken, waiting, cancelled };

  // Takes the stored continuation out, leaving the slot in `next`.
  Invocation take(State next, std::int8_t poll_result);

  mutable Mutex mutex_;
  State state_ = State::empty;
  FutureContinuation continuation_ = nullptr;
  std::uint64_t callback_data_ = 0;
};

}  // namespace orsena::ffi::async
