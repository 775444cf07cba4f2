#pragma once
// Up to kMaxLanes SHA-256 messages of one length hashed together as their bytes arrive, each
// update bringing the next piece of every message: for chunks too large to hold whole, hashed in
// slices with every lane busy, and for one long message (a lone lane) on the fastest one-stream
// kernel. Each lane's hash words are kept between updates and handed to the kernel's absorb
// entry, which resumes from them.

#include <array>
#include <cstdint>
#include <span>

#include "bytes/view.h"
#include "crypto/sha256.h"
#include "crypto/sha256x/lanes.h"

namespace orsena::core::crypto::sha256x {

struct DigestKernel;

class LaneStream {
 public:
  // `count` messages (1 to kMaxLanes) through `kernel`; on the portable path through libsodium.
  LaneStream(const DigestKernel& kernel, std::size_t count) noexcept;
  // The next bytes of every message: pieces[k] for lane k, all of one length.
  void update(std::span<const bytes::View> pieces) noexcept;
  // The same bytes in every lane (a common head, say).
  void update_all(bytes::View piece) noexcept;
  // The digest of lane k into outs[k]. The stream is spent.
  void finish(std::span<Digest> outs) noexcept;
  // Overwrites every byte the stream holds, for a stream that hashed a secret.
  void wipe() noexcept;

 private:
  void absorb(const std::uint8_t* const* data, std::uint64_t blocks) noexcept;

  const DigestKernel* kernel_;
  std::size_t count_;
  std::uint64_t length_ = 0;  // bytes each message has had
  std::size_t pending_ = 0;   // of them, the ones waiting in buf_ for a whole block
  alignas(64) std::uint8_t buf_[kMaxLanes][2 * kBlockBytes];
  std::uint32_t words_[kMaxLanes][8];
  // libsodium's state for each lane on the portable path, kept opaque so that this header needs
  // no libsodium.
  alignas(16) std::uint8_t sodium_[kMaxLanes][112];
};

// HMAC-SHA-256 (RFC 2104) of the concatenation of `parts` under a key of any length, one stream
// through `kernel` (a key longer than a block is hashed first). Every intermediate that depends
// on the key is wiped.
[[nodiscard]] Digest hmac_sha256(const DigestKernel& kernel, bytes::View key,
                                 std::span<const bytes::View> parts) noexcept;

}  // namespace orsena::core::crypto::sha256x
