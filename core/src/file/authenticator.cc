#include "file/authenticator.h"

#include <algorithm>
#include <vector>

namespace orsena::core::file {

namespace {

// The Ed25519 primitive takes its message in one piece: the label, then the manifest bytes. This
// is the one copy of the manifest that signing or verifying makes (at most about 32 MiB, and the
// audio is never part of it).
std::vector<std::uint8_t> public_message(bytes::View manifest_bytes) {
  std::vector<std::uint8_t> message(kPublicLabel.size() + manifest_bytes.size());
  auto next = std::ranges::copy(kPublicLabel, message.begin()).out;
  std::ranges::copy(manifest_bytes, next);
  return message;
}

}  // namespace

crypto::Tag circle_tag(const crypto::SecretKey& circle_key, bytes::View manifest_bytes) noexcept {
  return crypto::mac(circle_key, {bytes::View(kCircleLabel), manifest_bytes});
}

bool circle_tag_matches(const crypto::SecretKey& circle_key, bytes::View manifest_bytes,
                        const crypto::Tag& stored) noexcept {
  return crypto::equal_ct(circle_tag(circle_key, manifest_bytes), stored);
}

crypto::Signature public_signature(const crypto::SecretKey& seed, bytes::View manifest_bytes) {
  return crypto::ed25519_sign(seed, public_message(manifest_bytes));
}

bool public_signature_valid(const crypto::PublicKey& public_key, const crypto::Signature& signature,
                            bytes::View manifest_bytes) {
  return crypto::ed25519_verify(public_key, signature, public_message(manifest_bytes));
}

}  // namespace orsena::core::file
