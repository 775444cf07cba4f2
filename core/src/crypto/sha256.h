#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "bytes/view.h"

namespace orsena::core::crypto {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the concatenation of `parts`, hashed in order as one message.
[[nodiscard]] Digest sha256(std::span<const bytes::View> parts) noexcept;
[[nodiscard]] inline Digest sha256(std::initializer_list<bytes::View> parts) noexcept {
  return sha256(std::span<const bytes::View>(parts.begin(), parts.size()));
}

// libsodium wants sodium_init() before first use; the library has no start-up call, so every
// entry into libsodium goes through this once-only guard.
void ensure_sodium() noexcept;

}  // namespace orsena::core::crypto
