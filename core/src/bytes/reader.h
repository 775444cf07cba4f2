#pragma once
// A bounds-checked cursor over borrowed bytes. Every parser in the library reads through it, so
// there is exactly one place that compares a length with what is left.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orsena::core::bytes {

class Reader {
 public:
  constexpr Reader() noexcept = default;
  constexpr explicit Reader(std::span<const std::uint8_t> data) noexcept : data_(data) {}

  [[nodiscard]] constexpr std::size_t remaining() const noexcept { return data_.size(); }
  [[nodiscard]] constexpr bool empty() const noexcept { return data_.empty(); }
  // What is left, without consuming it.
  [[nodiscard]] constexpr std::span<const std::uint8_t> rest() const noexcept { return data_; }

  // The next n bytes as a view into the input; nothing is copied.
  [[nodiscard]] constexpr std::optional<std::span<const std::uint8_t>> bytes(
      std::size_t n) noexcept {
    return take(n);
  }
  [[nodiscard]] constexpr bool skip(std::size_t n) noexcept { return take(n).has_value(); }

  [[nodiscard]] constexpr std::optional<std::uint8_t> u8() noexcept {
    auto b = take(1);
    if (!b) return std::nullopt;
    return (*b)[0];
  }
  [[nodiscard]] constexpr std::optional<std::uint16_t> u16le() noexcept {
    return le<std::uint16_t>();
  }
  [[nodiscard]] constexpr std::optional<std::uint32_t> u32le() noexcept {
    return le<std::uint32_t>();
  }
  [[nodiscard]] constexpr std::optional<std::uint16_t> u16be() noexcept {
    return be<std::uint16_t>();
  }
  [[nodiscard]] constexpr std::optional<std::uint32_t> u32be() noexcept {
    return be<std::uint32_t>();
  }
  [[nodiscard]] constexpr std::optional<std::uint64_t> u64be() noexcept {
    return be<std::uint64_t>();
  }
  [[nodiscard]] constexpr std::optional<std::int32_t> i32be() noexcept {
    auto v = be<std::uint32_t>();
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
  }

 private:
  // The single bounds check.
  constexpr std::optional<std::span<const std::uint8_t>> take(std::size_t n) noexcept {
    if (n > data_.size()) return std::nullopt;
    auto head = data_.first(n);
    data_ = data_.subspan(n);
    return head;
  }

  template <typename T>
  constexpr std::optional<T> be() noexcept {
    auto b = take(sizeof(T));
    if (!b) return std::nullopt;
    T v = 0;
    for (std::uint8_t byte : *b) v = static_cast<T>((v << 8) | byte);
    return v;
  }

  template <typename T>
  constexpr std::optional<T> le() noexcept {
    auto b = take(sizeof(T));
    if (!b) return std::nullopt;
    T v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | (*b)[i]);
    return v;
  }

  std::span<const std::uint8_t> data_{};
};

}  // namespace orsena::core::bytes
