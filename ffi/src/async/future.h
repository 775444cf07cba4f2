#pragma once
// The state behind a FutureHandle: one asynchronous call, its pending work, its outcome once it
// has finished, and the continuation slot. Two locks: one for the work and the outcome, the
// slot's own for the continuation, so that a wake-up from another thread never waits for a step
// of the work. No lock is held while a continuation runs.
//
// Nothing in the library starts an asynchronous call; `start` exists for tests and for a future
// asynchronous operation.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "async/continuation_slot.h"
#include "async/lock.h"
#include "boundary/buffer.h"
#include "orsena_ffi.h"

namespace orsena::ffi::async {

// What a finished call holds for its complete function; the void kind holds nothing.
template <class R>
using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// A finished call: its value, or the status of its failure (code 1 or 2 with the error buffer,
// which the outcome owns until complete hands it to the caller).
template <class R>
using Outcome = std::expected<Value<R>, CallStatus>;

// Releases a buffer that an outcome owns and nobody took.
using BufferRelease = void (*)(ByteBuffer buffer);

// The library's own release, for outcomes built in the library's buffers.
inline void release_library_buffer(ByteBuffer buffer) noexcept {
  boundary::release_quietly(buffer, boundary::Secrecy::Public);
}

// Releases the buffers an undelivered outcome owns.
template <class R>
void discard(const Outcome<R>& outcome, BufferRelease release) {
  if (!outcome) {
    release(outcome.error().error_buf);
  } else if constexpr (std::is_same_v<R, ByteBuffer>) {
    release(*outcome);
  }
}

// The pending work of a call, run one step per poll. A failure is an outcome, never an
// exception.
template <class R>
class Work {
 public:
  Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  virtual ~Work() = default;

  // Advances the work; its outcome once the step finishes it.
  [[nodiscard]] virtual std::optional<Outcome<R>> step() noexcept = 0;
};

// The part of a call that does not depend on its result kind: the slot, and the holds that keep
// the state alive (the caller's, through the handle, and one per waker).
class FutureBase {
 public:
  FutureBase(const FutureBase&) = delete;
  FutureBase& operator=(const FutureBase&) = delete;

  [[nodiscard]] FutureHandle handle() noexcept;
  [[nodiscard]] static FutureBase& from(FutureHandle handle) noexcept;

  // The work progressed: a waiting continuation is told to poll again.
  void wake();
  // The slot becomes cancelled for good; the work stays until complete or free.
  void cancel();

  void add_hold() noexcept;
  // Gives up one hold; the last one destroys the state.
  void drop_hold() noexcept;

 protected:
  FutureBase() = default;
  virtual ~FutureBase() = default;

  [[nodiscard]] ContinuationSlot& slot() noexcept { return slot_; }

 private:
  ContinuationSlot slot_;
  std::atomic<std::uint32_t> holds_{1};  // the caller's
};

// The side of the work that signals progress, from any thread. It holds the state, so a wake-up
// that comes after the caller freed the handle is harmless (the slot is cancelled by then).
class Waker {
 public:
  explicit Waker(FutureBase& future) noexcept : future_(&future) { future_->add_hold(); }
  Waker(const Waker& other) noexcept : Waker(*other.future_) {}
  Waker(Waker&& other) noexcept : future_(std::exchange(other.future_, nullptr)) {}
  Waker& operator=(Waker other) noexcept {
    std::swap(future_, other.future_);
    return *this;
  }
  ~Waker() {
    if (future_ != nullptr) future_->drop_hold();
  }

  void wake() const { future_->wake(); }

 private:
  FutureBase* future_;
};

template <class R>
class Future final : public FutureBase {
 public:
  // `release` frees the buffers of an outcome that is still here when the handle is freed.
  Future(std::unique_ptr<Work<R>> work, BufferRelease release) noexcept
      : work_(std::move(work)), release_(release) {}

  [[nodiscard]] static Future& from(FutureHandle handle) noexcept {
    return static_cast<Future&>(FutureBase::from(handle));
  }

  void poll(FutureContinuation continuation, std::uint64_t callback_data);
  [[nodiscard]] R complete(CallStatus& status);
  // Cancels, drops the work and any outcome, and gives up the caller's hold.
  void free();

 private:
  ~Future() override = default;

  Mutex mutex_;  // guards work_ and outcome_
  std::unique_ptr<Work<R>> work_;
  std::optional<Outcome<R>> outcome_;
  BufferRelease release_;
};

template <class R>
void Future<R>::poll(FutureContinuation continuation, std::uint64_t callback_data) {
  if (slot().cancelled()) {
    continuation(callback_data, FUTURE_READY);
    return;
  }
  bool ready = false;
  {
    const std::lock_guard lock(mutex_);
    if (!outcome_ && work_) {
      if (auto finished = work_->step()) {
        outcome_ = std::move(finished);
        work_.reset();
      }
    }
    ready = outcome_.has_value() || !work_;
  }
  if (ready) {
    continuation(callback_data, FUTURE_READY);
    return;
  }
  if (auto told = slot().park(continuation, callback_data)) told->run();
}

template <class R>
R Future<R>::complete(CallStatus& status) {
  std::optional<Outcome<R>> outcome;
  {
    const std::lock_guard lock(mutex_);
    outcome = std::exchange(outcome_, std::nullopt);
    work_.reset();  // so a second complete finds nothing
  }
  if (!outcome) {
    // Cancelled, unfinished or already completed. The error buffer is empty and owns nothing.
    status = CallStatus{CALL_CANCELLED, ByteBuffer{0, 0, reinterpret_cast<std::uint8_t*>(1)}};
  } else if (!outcome->has_value()) {
    status = outcome->error();
  } else if constexpr (!std::is_void_v<R>) {
    return std::move(**outcome);
  }
  if constexpr (!std::is_void_v<R>) return R{};  // zero, or the null buffer
}

template <class R>
void Future<R>::free() {
  cancel();
  {
    const std::lock_guard lock(mutex_);
    work_.reset();
    if (outcome_) discard<R>(*outcome_, release_);
    outcome_.reset();
  }
  drop_hold();  // may destroy *this
}

// A new call around `work`: the handle carries the caller's hold, the waker one of its own.
struct Started {
  FutureHandle handle;
  Waker waker;
};

template <class R>
[[nodiscard]] Started start(std::unique_ptr<Work<R>> work,
                            BufferRelease release = &release_library_buffer) {
  auto* future = new Future<R>(std::move(work), release);
  return Started{future->handle(), Waker(*future)};
}

}  // namespace orsena::ffi::async
