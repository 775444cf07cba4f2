#include "file/authenticator.h"

#include <algorithm>
#include <vector>

namespace orsena::core::file {

crypto::Tag circle_tag(const crypto::Key32& circle_key, crypto::Bytes manifest_bytes) noexcept {
  return crypto::mac(circle_key, {crypto::Bytes(kCircleLabel), manifest_bytes});
}

bool circle_tag_matches(const crypto::Key32& circle_key, crypto::Bytes manifest_bytes,
                        const crypto::Tag& stored) noexcept {
  return crypto::equal_ct(circle_tag(circle_key, manifest_bytes), stored);
}

bool public_signature_valid(const crypto::PublicKey& public_key, const crypto::Signature& signature,
                            crypto::Bytes manifest_bytes) {
  // The Ed25519 primitive takes its message in one piece; this is the one copy of the manifest
  // that verification makes.
  std::vector<std::uint8_t> message(kPublicLabel.size() + manifest_bytes.size());
  auto next = std::ranges::copy(kPublicLabel, message.begin()).out;
  std::ranges::copy(manifest_bytes, next);
  return crypto::ed25519_verify(public_key, signature, message);
}

}  // namespace orsena::core::file
