/*
 * Keeps the key bytes inside the object and clears them with sodium_memzero, which the compiler
 * may not drop as a dead store.
 */
#include "crypto/secret_key.h"

#include <sodium.h>

#include <algorithm>

namespace orsena::core::crypto {

SecretKey::SecretKey(std::span<const std::uint8_t, kSize> bytes) noexcept {
  std::ranges::copy(bytes, bytes_.begin());
}

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) {
  sodium_memzero(other.bytes_.data(), kSize);
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test a self-move would wipe the key.
  if (this != &other) {
    bytes_ = other.bytes_;
    sodium_memzero(other.bytes_.data(), kSize);
  }
  return *this;
}

SecretKey::~SecretKey() {
  sodium_memzero(bytes_.data(), kSize);
}

}  // namespace orsena::core::crypto
