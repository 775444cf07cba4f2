#include "crypto/mac.h"

#include <sodium.h>

#include "crypto/sha256x/kernels.h"
#include "crypto/sha256x/lane_stream.h"

namespace orsena::core::crypto {

Tag mac(const SecretKey& key, std::span<const bytes::View> parts) noexcept {
  ensure_sodium();
  // RFC 2104 over the fastest one-stream SHA-256 the CPU has, rather than libsodium's HMAC, whose
  // scalar SHA-256 is several times slower: a long recording's manifest is megabytes. A 32-byte
  // key is shorter than the SHA-256 block, so it is padded with zeros and never hashed first.
  const sha256x::DigestKernel& kernel = sha256x::kernel_for_group(sha256x::available_kernels(), 1);
  std::uint8_t pad[64] = {};
  const auto k = key.bytes();
  for (std::size_t i = 0; i < k.size(); ++i) pad[i] = k[i];
  for (std::uint8_t& b : pad) b ^= 0x36;
  sha256x::LaneStream inner(kernel, 1);
  inner.update_all(bytes::View(pad));
  for (bytes::View p : parts) inner.update_all(p);
  Digest inner_digest{};
  inner.finish(std::span<Digest>(&inner_digest, 1));
  for (std::uint8_t& b : pad) b ^= 0x36 ^ 0x5c;
  sha256x::LaneStream outer(kernel, 1);
  outer.update_all(bytes::View(pad));
  outer.update_all(bytes::View(inner_digest));
  Tag out{};
  outer.finish(std::span<Digest>(&out, 1));
  // The streams and the pad hold the key, and the inner digest is a function of it alone and the
  // message: none of them may outlive the call.
  inner.wipe();
  outer.wipe();
  sodium_memzero(pad, sizeof pad);
  sodium_memzero(inner_digest.data(), inner_digest.size());
  return out;
}

}  // namespace orsena::core::crypto
