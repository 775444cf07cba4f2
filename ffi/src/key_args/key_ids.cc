/*
 * Derives a public key or a 32-bit identifier from raw argument bytes: key32 copies them into a
 * typed key or gives the length error, and a core function computes the result from that copy.
 */
#include "key_args/key_ids.h"

#include "crypto/key_id.h"
#include "key_args/key32.h"

namespace orsena::ffi::keys {

using core::crypto::PublicKey;
using core::crypto::SecretKey;

std::expected<PublicKey, types::OrsenaError> public_key(std::span<const std::uint8_t> seed) {
  // SecretKey wipes itself, so no path out of here needs a wipe of its own.
  auto checked = key32<SecretKey>(seed, "seed");
  if (!checked) return std::unexpected(std::move(checked.error()));
  return core::crypto::ed25519_public(*checked);
}

std::expected<std::uint32_t, types::OrsenaError> public_key_id(
    std::span<const std::uint8_t> public_key) {
  auto checked = key32<PublicKey>(public_key, "public_key");
  if (!checked) return std::unexpected(std::move(checked.error()));
  return core::crypto::public_key_id(*checked);
}

std::expected<std::uint32_t, types::OrsenaError> circle_key_id(std::span<const std::uint8_t> key) {
  auto checked = key32<SecretKey>(key, "key");
  if (!checked) return std::unexpected(std::move(checked.error()));
  return core::crypto::circle_key_id(*checked);
}

}  // namespace orsena::ffi::keys
