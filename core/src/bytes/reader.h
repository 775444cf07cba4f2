#pragma once
// A bounds-checked cursor over borrowed bytes. Every parser in the library reads through it, so
// there is exactly one place that compares a length with what is left.
//
// Each read returns whether it succeeded and writes its value out only then; a failed read
// consumes nothing. A decoder chains its reads with && (or returns at the first false), so every
// read is checked where it happens and none can be dereferenced unchecked.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "bytes/view.h"

namespace orsena::core::bytes {

// An integer from exactly sizeof(T) bytes; the extent makes a short read a compile error.
template <typename T>
[[nodiscard]] constexpr T load_be(std::span<const std::uint8_t, sizeof(T)> in) noexcept {
  static_assert(std::is_unsigned_v<T>);
  T v = 0;
  for (std::uint8_t byte : in) v = static_cast<T>((v << 8) | byte);
  return v;
}

template <typename T>
[[nodiscard]] constexpr T load_le(std::span<const std::uint8_t, sizeof(T)> in) noexcept {
  static_assert(std::is_unsigned_v<T>);
  T v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | in[i]);
  return v;
}

class Reader {
 public:
  constexpr Reader() noexcept = default;
  constexpr explicit Reader(View data) noexcept : data_(data) {}

  [[nodiscard]] constexpr std::size_t remaining() const noexcept { return data_.size(); }
  [[nodiscard]] constexpr bool empty() const noexcept { return data_.empty(); }

  // The next n bytes as a view into the input; nothing is copied.
  [[nodiscard]] constexpr bool bytes(std::size_t n, View* out) noexcept {
    if (n > data_.size()) return false;
    *out = data_.first(n);
    data_ = data_.subspan(n);
    return true;
  }
  // The next out.size() bytes, copied into `out` (for fixed-size fields kept by value).
  [[nodiscard]] constexpr bool copy(std::span<std::uint8_t> out) noexcept {
    View in;
    if (!bytes(out.size(), &in)) return false;
    std::ranges::copy(in, out.begin());
    return true;
  }
  [[nodiscard]] constexpr bool skip(std::size_t n) noexcept {
    View ignored;
    return bytes(n, &ignored);
  }

  // A body preceded by its length as an unsigned 32-bit little-endian number (a RIFF chunk
  // after its id), as a view. Consumes nothing unless the whole body is there.
  [[nodiscard]] constexpr bool u32le_prefixed(View* body) noexcept {
    Reader r = *this;
    std::uint32_t len = 0;
    if (!(r.u32le(&len) && r.bytes(len, body))) return false;
    *this = r;
    return true;
  }

  // The same with the length big-endian (a string of the SSH wire form).
  [[nodiscard]] constexpr bool u32be_prefixed(View* body) noexcept {
    Reader r = *this;
    std::uint32_t len = 0;
    if (!(r.u32be(&len) && r.bytes(len, body))) return false;
    *this = r;
    return true;
  }

  [[nodiscard]] constexpr bool u8(std::uint8_t* out) noexcept { return be(out); }
  [[nodiscard]] constexpr bool u16le(std::uint16_t* out) noexcept { return le(out); }
  [[nodiscard]] constexpr bool u32le(std::uint32_t* out) noexcept { return le(out); }
  [[nodiscard]] constexpr bool u16be(std::uint16_t* out) noexcept { return be(out); }
  [[nodiscard]] constexpr bool u32be(std::uint32_t* out) noexcept { return be(out); }
  [[nodiscard]] constexpr bool u64be(std::uint64_t* out) noexcept { return be(out); }
  // Two's complement, big-endian.
  [[nodiscard]] constexpr bool i32be(std::int32_t* out) noexcept {
    std::uint32_t v = 0;
    if (!u32be(&v)) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
  }

 private:
  template <typename T>
  constexpr bool be(T* out) noexcept {
    View in;
    if (!bytes(sizeof(T), &in)) return false;
    *out = load_be<T>(in.first<sizeof(T)>());
    return true;
  }
  template <typename T>
  constexpr bool le(T* out) noexcept {
    View in;
    if (!bytes(sizeof(T), &in)) return false;
    *out = load_le<T>(in.first<sizeof(T)>());
    return true;
  }

  View data_{};
};

}  // namespace orsena::core::bytes
