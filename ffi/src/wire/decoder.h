#pragma once
// The wire primitives, read through the library's one byte cursor. Each primitive checks the
// bytes it needs against what is left before it reads, returns whether it succeeded and writes
// its value out only then; on failure it keeps the reason, with both numbers for a shortfall as
// the caller's generated code expects to see them. A decoder chains its reads with && and, at
// the first false, hands on error().

#include <cstdint>
#include <optional>
#include <span>

#include "bytes/reader.h"
#include "bytes/view.h"
#include "wire/error.h"

namespace orsena::ffi::wire {

class Decoder {
 public:
  explicit Decoder(core::bytes::View bytes) noexcept : reader_(bytes) {}

  [[nodiscard]] bool u8(std::uint8_t* out) noexcept;
  [[nodiscard]] bool u32(std::uint32_t* out) noexcept;
  [[nodiscard]] bool u64(std::uint64_t* out) noexcept;
  [[nodiscard]] bool i32(std::int32_t* out) noexcept;
  [[nodiscard]] bool boolean(bool* out) noexcept;
  // A counted byte string, as a view into the input.
  [[nodiscard]] bool byte_string(core::bytes::View* out) noexcept;
  // A list's element count, never negative. Elements are read one by one after it, each at
  // least a byte, so no count can make a reader reserve more than its buffer could hold.
  [[nodiscard]] bool list_count(std::int32_t* out) noexcept;
  // An enumeration index, checked to lie in 1..count; `fault` names the enumeration.
  [[nodiscard]] bool enum_index(std::int32_t count, Fault fault, std::int32_t* out) noexcept;
  // An option tag, then the value through `read_value(T*)` when the tag says one follows.
  template <class T, class ReadValue>
  [[nodiscard]] bool optional(std::optional<T>* out, ReadValue read_value) noexcept {
    bool present = false;
    if (!option_tag(&present)) return false;
    if (!present) {
      out->reset();
      return true;
    }
    return read_value(&out->emplace());
  }
  // Succeeds only when every byte has been read.
  [[nodiscard]] bool finish() noexcept;

  // Why the first failed read failed.
  [[nodiscard]] const Error& error() const noexcept { return error_; }

 private:
  [[nodiscard]] bool option_tag(bool* present) noexcept;
  // Keeps the reason and answers false, so a primitive can end in `|| fail(...)`.
  bool fail(Error e) noexcept {
    error_ = e;
    return false;
  }

  core::bytes::Reader reader_;
  Error error_;
};

}  // namespace orsena::ffi::wire
