#pragma once
// The one check that every key argument passes: exactly 32 bytes.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"
#include "types/error.h"

namespace orsena::ffi::keys {

// Whether `bytes` is 32 bytes long; otherwise InvalidArgument with the reason
// "<name> must be 32 bytes, got <n>".
[[nodiscard]] std::expected<std::span<const std::uint8_t, 32>, types::OrsenaError> check32(
    std::span<const std::uint8_t> bytes, std::string_view name);

// A copy of the bytes as a key of the given kind: core::crypto::SecretKey for a circle key or a
// seed (the copy wipes itself), core::crypto::PublicKey for a public key.
template <class Key>
[[nodiscard]] std::expected<Key, types::OrsenaError> key32(std::span<const std::uint8_t> bytes,
                                                           std::string_view name) {
  auto checked = check32(bytes, name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if constexpr (std::is_same_v<Key, core::crypto::SecretKey>) {
    // Built in place, so no unwiped temporary copy is left behind.
    return std::expected<Key, types::OrsenaError>(std::in_place, *checked);
  } else {
    Key key{};
    std::ranges::copy(*checked, key.begin());
    return key;
  }
}

}  // namespace orsena::ffi::keys
