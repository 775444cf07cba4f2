/*
 * Derives public keys and key identifiers from raw argument bytes. Each operation first gets a
 * checked 32-byte copy from key32 and returns its error unchanged. Copies of secrets are put under
 * a WipeOnExit before use, and both kinds of identifier end in leading_u32.
 */
#include "keys/key_ids.h"

#include "bytes/reader.h"
#include "crypto/sha256.h"
#include "keys/key32.h"

namespace orsena::ffi::keys {
namespace {

std::uint32_t leading_u32(const core::crypto::Digest& digest) noexcept {
  // A digest that starts with the bytes 01 02 03 04 gives 0x01020304.
  core::bytes::Reader r(digest);
  return *r.u32be();  // a digest always has four bytes to read
}

}  // namespace

std::uint32_t public_key_id_of(const core::crypto::PublicKey& public_key) noexcept {
  return leading_u32(core::crypto::sha256({public_key}));
}

std::uint32_t circle_key_id_of(const core::crypto::Key32& key) noexcept {
  const std::span label(reinterpret_cast<const std::uint8_t*>(kKeyIdLabel.data()),
                        kKeyIdLabel.size());
  // The label's 15 bytes and the key's 32 make 47 hashed bytes. Changing either part or their
  // order changes every circle key's identifier.
  return leading_u32(core::crypto::sha256({label, key}));
}

std::expected<core::crypto::PublicKey, types::OrsenaError> public_key(
    std::span<const std::uint8_t> seed) {
  auto checked = key32(seed, "seed");
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Placed after the check because only a success holds a key. Declared after `checked`, it is
  // destroyed first, while the key still exists.
  WipeOnExit wipe(*checked);
  return core::crypto::ed25519_public(*checked);
}

std::expected<std::uint32_t, types::OrsenaError> public_key_id(
    std::span<const std::uint8_t> public_key) {
  auto checked = key32(public_key, "public_key");
  if (!checked) return std::unexpected(std::move(checked.error()));
  return public_key_id_of(*checked);
}

std::expected<std::uint32_t, types::OrsenaError> circle_key_id(std::span<const std::uint8_t> key) {
  auto checked = key32(key, "key");
  if (!checked) return std::unexpected(std::move(checked.error()));
  WipeOnExit wipe(*checked);
  return circle_key_id_of(*checked);
}

}  // namespace orsena::ffi::keys
