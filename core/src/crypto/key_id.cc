/*
 * Shortens a key to a 32-bit number by hashing it and keeping the front of the digest.
 */
#include "crypto/key_id.h"

#include <span>
#include <string_view>

#include "bytes/reader.h"
#include "crypto/sha256.h"

namespace orsena::core::crypto {
namespace {

constexpr std::string_view kKeyIdLabel = "orsena/0/key-id";

std::uint32_t leading_u32(const Digest& digest) noexcept {
  // A digest starting 00 00 01 02 gives 258; with only 32 bits kept, different keys can share an
  // identifier.
  return bytes::load_be<std::uint32_t>(std::span(digest).first<4>());
}

}  // namespace

std::uint32_t public_key_id(const PublicKey& public_key) noexcept {
  return leading_u32(sha256({bytes::View(public_key)}));
}

std::uint32_t circle_key_id(const SecretKey& key) noexcept {
  const bytes::View label(reinterpret_cast<const std::uint8_t*>(kKeyIdLabel.data()),
                          kKeyIdLabel.size());
  return leading_u32(sha256({label, bytes::View(key.bytes())}));
}

}  // namespace orsena::core::crypto
