#pragma once
// The one type of a secret key: a circle key or an Ed25519 seed. It cannot be copied and wipes
// its bytes when it goes, on every path, so no code has to remember to wipe a secret by hand.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orsena::core::crypto {

class SecretKey {
 public:
  static constexpr std::size_t kSize = 32;

  // All zero, to be filled through writable().
  SecretKey() noexcept = default;
  explicit SecretKey(std::span<const std::uint8_t, kSize> bytes) noexcept;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  // A move leaves the source wiped, so the secret still lives in exactly one place.
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey();

  [[nodiscard]] const std::array<std::uint8_t, kSize>& bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::span<std::uint8_t, kSize> writable() noexcept { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace orsena::core::crypto
