#pragma once
// The frame around every exported function: decode the buffer arguments in order, run one
// operation, deliver its result or error, and catch everything so that nothing escapes into
// the caller. An exported function is then a few lines:
//
//   return boundary::call(status, [](core::bytes::View key) { return keys::circle_key_id(key); },
//                         boundary::secret_arg<core::bytes::View>("key", key));
//
// Every argument buffer is released when the call ends, whatever the outcome, so decoded
// values may view the argument bytes for the whole of the operation. The one exception is an
// argument decoded as ConsumableBytes, whose storage the operation may take for its result.

#include <cassert>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "boundary/buffer.h"
#include "boundary/consumable.h"
#include "boundary/failure.h"
#include "boundary/results.h"
#include "boundary/status.h"
#include "orsena_ffi.h"
#include "types/error.h"
#include "wire/decode.h"

namespace orsena::ffi::boundary {

// One buffer argument: its name for messages, the caller's buffer until it is taken over,
// then the storage and the value decoded from it.
template <class T>
class Arg {
 public:
  Arg(const char* name, ByteBuffer raw, Secrecy secrecy) noexcept
      : name_(name), raw_(raw), secrecy_(secrecy) {
    assert(!kConsumable || secrecy == Secrecy::Public);
  }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  ~Arg() {
    if (pending_) release_quietly(raw_, secrecy_);
  }

  // Takes the buffer over (an invalid one raises, and stays with the caller) and decodes it.
  [[nodiscard]] std::expected<void, wire::Error> decode() {
    pending_ = false;
    storage_ = OwnedBuffer::take_over(raw_, secrecy_);
    auto v = wire::decode<Wire>(storage_.bytes());
    if (!v) return std::unexpected(v.error());
    if constexpr (kConsumable) {
      value_ = ConsumableBytes(*v, storage_);
    } else {
      value_ = *v;
    }
    return {};
  }

  [[nodiscard]] const char* name() const noexcept { return name_; }
  [[nodiscard]] T& value() noexcept { return value_; }

 private:
  static constexpr bool kConsumable = std::is_same_v<T, ConsumableBytes>;
  // What the buffer holds: a consumable argument is a byte string.
  using Wire = std::conditional_t<kConsumable, core::bytes::View, T>;

  const char* name_;
  ByteBuffer raw_;
  Secrecy secrecy_;
  bool pending_ = true;
  OwnedBuffer storage_;
  T value_{};
};

template <class T>
[[nodiscard]] Arg<T> arg(const char* name, ByteBuffer buf) noexcept {
  return Arg<T>(name, buf, Secrecy::Public);
}
// For arguments that hold a key or seed: the storage is wiped before it is released.
template <class T>
[[nodiscard]] Arg<T> secret_arg(const char* name, ByteBuffer buf) noexcept {
  static_assert(!std::is_same_v<T, ConsumableBytes>, "a secret's storage is never handed on");
  return Arg<T>(name, buf, Secrecy::Secret);
}

// The caller's status, and where the frame was entered: the place reported for a failure that
// carries none of its own.
struct StatusSlot {
  StatusSlot(CallStatus* s, std::source_location w = std::source_location::current()) noexcept
      : status(s), where(w) {}
  CallStatus* status;
  std::source_location where;
};

namespace detail {

template <class R>
struct Unwrapped {
  using type = R;
  static constexpr bool fallible = false;
};
template <class V>
struct Unwrapped<std::expected<V, types::OrsenaError>> {
  using type = V;
  static constexpr bool fallible = true;
};

// What the exported function returns for an operation value V: nothing, the integer itself,
// or a buffer.
template <class V>
using CReturn = std::conditional_t<
    std::is_void_v<V>, void,
    std::conditional_t<std::is_same_v<V, std::uint32_t>, std::uint32_t, ByteBuffer>>;

template <class Ret>
Ret failure_value() noexcept {
  if constexpr (!std::is_void_v<Ret>) return Ret{};
}

template <class Ret, class V>
Ret deliver_value(V&& value) {
  using Plain = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<Plain, std::uint32_t>) {
    return value;
  } else if constexpr (std::is_same_v<Plain, OwnedBuffer>) {
    return value.release();
  } else {
    return encode_result(value).release();
  }
}

template <class Ret, class R>
Ret deliver(CallStatus* status, R&& result) {
  if constexpr (Unwrapped<std::remove_cvref_t<R>>::fallible) {
    if (!result) {
      report_error(status, result.error());
      return failure_value<Ret>();
    }
    if constexpr (!std::is_void_v<Ret>) return deliver_value<Ret>(std::move(*result));
  } else {
    return deliver_value<Ret>(std::forward<R>(result));
  }
}

}  // namespace detail

// Runs `op` on the decoded arguments and reports its outcome. `op` returns a value, or
// std::expected<value, OrsenaError>; the value is nothing, a std::uint32_t (returned as is), an
// OwnedBuffer it built itself, or anything wire::encoded_size() knows.
template <class Op, class... Ts>
auto call(StatusSlot slot, Op&& op, Arg<Ts>... args) noexcept
    -> detail::CReturn<typename detail::Unwrapped<std::invoke_result_t<Op&, Ts&...>>::type> {
  using Result = std::invoke_result_t<Op&, Ts&...>;
  using Ret = detail::CReturn<typename detail::Unwrapped<Result>::type>;
  // With no status, neither a result nor its failure could be told apart from the other: the
  // call is refused before anything runs, and the argument buffers are released as always.
  if (slot.status == nullptr) return detail::failure_value<Ret>();
  try {
    const char* failed = nullptr;
    wire::Error error;
    [[maybe_unused]] auto decode = [&](auto& a) {
      auto decoded = a.decode();
      if (decoded) return true;
      failed = a.name();
      error = decoded.error();
      return false;
    };
    // Left to right, stopping at the first failure; later buffers are released by their Arg.
    if (!(decode(args) && ...)) {
      report_argument(slot.status, failed, error);
      return detail::failure_value<Ret>();
    }
    if constexpr (std::is_void_v<Result>) {
      std::invoke(op, args.value()...);
    } else {
      return detail::deliver<Ret>(slot.status, std::invoke(op, args.value()...));
    }
  } catch (const InternalFailure& f) {
    report_internal(slot.status, f.message(), f.where());
  } catch (const std::exception& e) {
    report_internal(slot.status, e.what(), slot.where);
  } catch (...) {
    report_internal(slot.status, {}, slot.where);
  }
  return detail::failure_value<Ret>();
}

}  // namespace orsena::ffi::boundary
