#include "crypto/mac.h"

#include "crypto/sha256x/kernels.h"
#include "crypto/sha256x/lane_stream.h"

namespace orsena::core::crypto {

Tag mac(const SecretKey& key, std::span<const bytes::View> parts) noexcept {
  ensure_sodium();
  // RFC 2104 over the fastest one-stream SHA-256 the CPU has (SHA-NI, the Arm SHA-2
  // instructions, else libsodium's), rather than libsodium's HMAC, whose scalar SHA-256 is
  // several times slower: a long recording's manifest is megabytes, and hashed serially. A
  // 32-byte key is shorter than a block, so it is padded with zeros and never hashed first.
  return sha256x::hmac_sha256(sha256x::kernel_for_group(sha256x::available_kernels(), 1),
                              bytes::View(key.bytes()), parts);
}

}  // namespace orsena::core::crypto
