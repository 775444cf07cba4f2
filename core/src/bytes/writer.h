#pragma once
// The writer of the library's encoders. It fills space the caller reserved up front and keeps a
// sticky error if that space runs out; a counting writer measures the same calls without
// writing, so a layout is written out once and serves both to size a buffer and to fill it.
// Integers go through the two store helpers, so byte order is decided in one place.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

namespace orsena::core::bytes {

template <typename T>
constexpr void store_be(std::uint8_t* out, T value) noexcept {
  static_assert(std::is_unsigned_v<T>);
  for (std::size_t i = sizeof(T); i-- > 0;) {
    out[i] = static_cast<std::uint8_t>(value & 0xFF);
    value = static_cast<T>(value >> 8);
  }
}

template <typename T>
constexpr void store_le(std::uint8_t* out, T value) noexcept {
  static_assert(std::is_unsigned_v<T>);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<std::uint8_t>(value & 0xFF);
    value = static_cast<T>(value >> 8);
  }
}

class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> out) noexcept : out_(out) {}

  // A writer with nowhere to write: written() says how many bytes the same calls would need.
  [[nodiscard]] static Writer counting() noexcept {
    Writer w({});
    w.counting_ = true;
    return w;
  }

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] std::size_t written() const noexcept { return pos_; }
  [[nodiscard]] std::size_t remaining() const noexcept {
    return counting_ ? 0 : out_.size() - pos_;
  }

  void u8(std::uint8_t v) noexcept { put(&v, 1); }
  void u16be(std::uint16_t v) noexcept { be(v); }
  void u32be(std::uint32_t v) noexcept { be(v); }
  void u64be(std::uint64_t v) noexcept { be(v); }
  void u16le(std::uint16_t v) noexcept { le(v); }
  void u32le(std::uint32_t v) noexcept { le(v); }
  void bytes(std::span<const std::uint8_t> b) noexcept { put(b.data(), b.size()); }
  void zeros(std::size_t n) noexcept {
    if (auto* p = room(n)) std::memset(p, 0, n);
  }
  // Moves past `n` bytes that are already right, for rewriting a file in place.
  void skip(std::size_t n) noexcept { (void)room(n); }

 private:
  // The single capacity check; after a failure nothing more is written. A counting writer only
  // advances, and gives no room.
  std::uint8_t* room(std::size_t n) noexcept {
    const std::size_t limit = counting_ ? std::numeric_limits<std::size_t>::max() : out_.size();
    if (!ok_ || n > limit - pos_) {
      ok_ = false;
      return nullptr;
    }
    if (counting_) {
      pos_ += n;
      return nullptr;
    }
    std::uint8_t* p = out_.data() + pos_;
    pos_ += n;
    return p;
  }
  void put(const std::uint8_t* p, std::size_t n) noexcept {
    if (n == 0) return;
    if (auto* dst = room(n)) std::memcpy(dst, p, n);
  }
  template <typename T>
  void be(T v) noexcept {
    if (auto* p = room(sizeof(T))) store_be(p, v);
  }
  template <typename T>
  void le(T v) noexcept {
    if (auto* p = room(sizeof(T))) store_le(p, v);
  }

  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  bool counting_ = false;
};

}  // namespace orsena::core::bytes
