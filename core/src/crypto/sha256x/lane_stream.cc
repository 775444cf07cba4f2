/*
 * Hashes several messages of equal length side by side with SHA-256 as their bytes arrive, and
 * builds HMAC-SHA-256 from streams of one lane. The constructor sets up each lane, updates pass
 * whole blocks to the kernel and keep the remainder in buf_, and finish pads that remainder and
 * writes the digests. The lanes share one pending_ and one length_, so they must advance in step.
 * Where the kernel has no absorb function, libsodium states held in sodium_ do the work instead of
 * words_ and buf_.
 */
#include "crypto/sha256x/lane_stream.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "bytes/writer.h"
#include "crypto/sha256x/kernels.h"

namespace orsena::core::crypto::sha256x {
namespace {

// The constructor builds libsodium's state in place in raw bytes, so a state that outgrows these
// bounds must stop the build.
static_assert(sizeof(crypto_hash_sha256_state) <= 112);
static_assert(alignof(crypto_hash_sha256_state) <= 16);

// Valid only once the constructor has placed a state in this storage, which it does only for a
// kernel without absorb.
crypto_hash_sha256_state* as_state(std::uint8_t* storage) noexcept {
  return std::launder(static_cast<crypto_hash_sha256_state*>(static_cast<void*>(storage)));
}

}  // namespace

LaneStream::LaneStream(const DigestKernel& kernel, std::size_t count) noexcept
    : kernel_(&kernel), count_(std::clamp<std::size_t>(count, 1, kMaxLanes)) {
  if (kernel_->absorb == nullptr) {
    ensure_sodium();
    for (std::size_t k = 0; k < count_; ++k) {
      crypto_hash_sha256_init(new (sodium_[k]) crypto_hash_sha256_state);
    }
    return;
  }
  for (std::size_t k = 0; k < count_; ++k) std::copy_n(kInitialHash, 8, words_[k]);
}

void LaneStream::absorb(const std::uint8_t* const* data, std::uint64_t blocks) noexcept {
  std::uint32_t* states[kMaxLanes];
  for (std::size_t k = 0; k < count_; ++k) states[k] = words_[k];
  // A kernel narrower than the stream takes its lanes a group at a time.
  for (std::size_t k = 0; k < count_; k += kernel_->lanes) {
    // The last group may be short: 16 streams on a 3-lane kernel go as five groups of three and
    // one of one.
    kernel_->absorb({states + k, data + k, blocks, std::min(kernel_->lanes, count_ - k)});
  }
}

void LaneStream::update(std::span<const bytes::View> pieces) noexcept {
  // The first piece sets the length for all lanes, so there must be count_ pieces, each at least
  // that long.
  const std::size_t len = pieces.empty() ? 0 : pieces[0].size();
  if (len == 0) return;
  length_ += len;
  if (kernel_->absorb == nullptr) {
    for (std::size_t k = 0; k < count_; ++k) {
      crypto_hash_sha256_update(as_state(sodium_[k]), pieces[k].data(), len);
    }
    return;
  }
  // With 40 bytes pending and 100 arriving, 24 complete the open block, one block is read in
  // place, and 12 are left pending.
  std::size_t at = 0;
  const std::uint8_t* data[kMaxLanes];
  if (pending_ != 0) {
    // Complete the block the last update left open.
    const std::size_t take = std::min(kBlockBytes - pending_, len);
    for (std::size_t k = 0; k < count_; ++k) {
      std::memcpy(buf_[k] + pending_, pieces[k].data(), take);
    }
    pending_ += take;
    at = take;
    if (pending_ < kBlockBytes) return;
    for (std::size_t k = 0; k < count_; ++k) data[k] = buf_[k];
    absorb(data, 1);
    pending_ = 0;
  }
  // The whole blocks in place.
  const std::uint64_t blocks = (len - at) / kBlockBytes;
  if (blocks != 0) {
    for (std::size_t k = 0; k < count_; ++k) data[k] = pieces[k].data() + at;
    absorb(data, blocks);
    at += static_cast<std::size_t>(blocks * kBlockBytes);
  }
  // Always under 64 here, which leaves finish room for the 0x80 byte.
  pending_ = len - at;
  for (std::size_t k = 0; k < count_; ++k) {
    if (pending_ != 0) std::memcpy(buf_[k], pieces[k].data() + at, pending_);
  }
}

void LaneStream::update_all(bytes::View piece) noexcept {
  bytes::View pieces[kMaxLanes];
  for (std::size_t k = 0; k < count_; ++k) pieces[k] = piece;
  update(std::span<const bytes::View>(pieces, count_));
}

void LaneStream::finish(std::span<Digest> outs) noexcept {
  if (kernel_->absorb == nullptr) {
    for (std::size_t k = 0; k < count_; ++k) {
      crypto_hash_sha256_final(as_state(sodium_[k]), outs[k].data());
    }
    return;
  }
  // Padding: the 0x80 byte, zeros, then the bit length, ending on a block boundary.
  const std::size_t tail = pending_ + 9 <= kBlockBytes ? kBlockBytes : 2 * kBlockBytes;
  const std::uint8_t* data[kMaxLanes];
  // With 55 bytes pending, the marker and the 8-byte length just fill one block; with 56 the
  // padding runs into a second.
  for (std::size_t k = 0; k < count_; ++k) {
    buf_[k][pending_] = 0x80;
    std::memset(buf_[k] + pending_ + 1, 0, tail - pending_ - 1 - 8);
    bytes::store_be(buf_[k] + tail - 8, length_ * 8);
    data[k] = buf_[k];
  }
  absorb(data, tail / kBlockBytes);
  for (std::size_t k = 0; k < count_; ++k) {
    for (int i = 0; i < 8; ++i) bytes::store_be(outs[k].data() + 4 * i, words_[k][i]);
  }
}

// Clears the storage of both paths, whichever was used. The stream cannot hash on afterwards.
void LaneStream::wipe() noexcept {
  sodium_memzero(buf_, sizeof buf_);
  sodium_memzero(words_, sizeof words_);
  sodium_memzero(sodium_, sizeof sodium_);
}

Digest hmac_sha256(const DigestKernel& kernel, bytes::View key,
                   std::span<const bytes::View> parts) noexcept {
  std::uint8_t pad[kBlockBytes] = {};
  Digest digest{};
  if (key.size() > kBlockBytes) {
    LaneStream hashed(kernel, 1);
    hashed.update_all(key);
    hashed.finish(std::span<Digest>(&digest, 1));
    hashed.wipe();
    std::memcpy(pad, digest.data(), digest.size());
  } else if (!key.empty()) {
    std::memcpy(pad, key.data(), key.size());
  }
  for (std::uint8_t& b : pad) b ^= 0x36;
  LaneStream inner(kernel, 1);
  inner.update_all(bytes::View(pad));
  // With a single lane, parts may differ in length, and an empty one changes nothing.
  for (bytes::View p : parts) inner.update_all(p);
  inner.finish(std::span<Digest>(&digest, 1));
  // XOR with both constants cancels the inner 0x36 and leaves the key under 0x5c, so the key need
  // not be read again.
  for (std::uint8_t& b : pad) b ^= 0x36 ^ 0x5c;
  LaneStream outer(kernel, 1);
  outer.update_all(bytes::View(pad));
  outer.update_all(bytes::View(digest));
  Digest tag{};
  outer.finish(std::span<Digest>(&tag, 1));
  // The streams and the pad hold the key; the inner digest is a function of it and the message.
  inner.wipe();
  outer.wipe();
  sodium_memzero(pad, sizeof pad);
  sodium_memzero(digest.data(), digest.size());
  return tag;
}

}  // namespace orsena::core::crypto::sha256x
