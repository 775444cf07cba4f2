/*
 * A four-state machine under one mutex that pairs each poll with a later wake-up or cancellation.
 * Its transitions do not call a continuation themselves; they return it as an Invocation, which
 * the caller must run. The stored pair means something only in the waiting state, and once
 * cancelled the slot stays so.
 */
#include "async/continuation_slot.h"

namespace orsena::ffi::async {

std::optional<Invocation> ContinuationSlot::park(FutureContinuation continuation,
                                                 std::uint64_t callback_data) {
  const std::lock_guard lock(mutex_);
  switch (state_) {
    case State::empty:
      state_ = State::waiting;
      continuation_ = continuation;
      callback_data_ = callback_data;
      return std::nullopt;
    case State::woken:
      // A wake-up that came before this call is used up here; storing the continuation instead
      // would leave it waiting for a signal already spent.
      state_ = State::empty;
      return Invocation{continuation, callback_data, FUTURE_POLL_AGAIN};
    case State::waiting: {
      // Taken out before the new pair is stored, because take() clears both fields.
      const Invocation replaced = take(State::waiting, FUTURE_POLL_AGAIN);
      continuation_ = continuation;
      callback_data_ = callback_data;
      return replaced;
    }
    case State::cancelled:
      return Invocation{continuation, callback_data, FUTURE_READY};
  }
  return std::nullopt;
}

std::optional<Invocation> ContinuationSlot::wake() {
  const std::lock_guard lock(mutex_);
  switch (state_) {
    case State::empty:
      state_ = State::woken;
      return std::nullopt;
    case State::waiting:
      return take(State::empty, FUTURE_POLL_AGAIN);
    case State::woken:
    case State::cancelled:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Invocation> ContinuationSlot::cancel() {
  const std::lock_guard lock(mutex_);
  std::optional<Invocation> told;
  if (state_ == State::waiting) told = take(State::cancelled, FUTURE_READY);
  state_ = State::cancelled;
  return told;
}

bool ContinuationSlot::cancelled() const {
  const std::lock_guard lock(mutex_);
  return state_ == State::cancelled;
}

Invocation ContinuationSlot::take(State next, std::int8_t poll_result) {
  const Invocation taken{continuation_, callback_data_, poll_result};
  state_ = next;
  continuation_ = nullptr;
  callback_data_ = 0;
  return taken;
}

}  // namespace orsena::ffi::async
