#pragma once
// A call whose work finishes after a given number of steps with a fixed outcome. Nothing in the
// library starts an asynchronous call, so this is how tests get handles to drive.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "async/future.h"

namespace orsena::test {

template <class R>
class Countdown final : public ffi::async::Work<R> {
 public:
  // Finishes on step number `steps` (the first step when `steps` is 0 or 1). `release` frees the
  // outcome's buffers if the work is dropped before it finishes.
  Countdown(std::uint32_t steps, ffi::async::Outcome<R> outcome, ffi::async::BufferRelease release)
      : remaining_(steps), outcome_(std::move(outcome)), release_(release) {}
  ~Countdown() override {
    if (outcome_) ffi::async::discard<R>(*outcome_, release_);
  }

  [[nodiscard]] std::optional<ffi::async::Outcome<R>> step() noexcept override {
    if (remaining_ > 1) {
      --remaining_;
      return std::nullopt;
    }
    return std::exchange(outcome_, std::nullopt);
  }

 private:
  std::uint32_t remaining_;
  std::optional<ffi::async::Outcome<R>> outcome_;
  ffi::async::BufferRelease release_;
};

// A handle for a call of kind R that finishes on step `steps` with `outcome`, and the waker its
// work would use to signal progress (from any thread, also after the handle is freed).
template <class R>
[[nodiscard]] ffi::async::Started start_countdown(std::uint32_t steps,
                                                  ffi::async::Outcome<R> outcome,
                                                  ffi::async::BufferRelease release) {
  return ffi::async::start<R>(std::make_unique<Countdown<R>>(steps, std::move(outcome), release),
                              release);
}

}  // namespace orsena::test
