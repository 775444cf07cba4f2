/*
 * Splits a padded SHA-256 message into 64-byte blocks and builds those that cannot be read in
 * place from the body.
 */
#include <cstring>

#include "bytes/writer.h"
#include "crypto/sha256x/lanes.h"

namespace orsena::core::crypto::sha256x {

BlockCounts block_counts(std::uint64_t len) noexcept {
  // Padding adds the 0x80 byte and the 8-byte bit length, then zeros up to a block boundary.
  return {len / kBlockBytes, (len + 9 + kBlockBytes - 1) / kBlockBytes};
}

void prepare_edges(const std::uint8_t* head, std::size_t head_len, const std::uint8_t* body,
                   std::uint64_t body_len, LaneEdges& edges) noexcept {
  const std::uint64_t len = head_len + body_len;
  const BlockCounts blocks = block_counts(len);
  const std::size_t rest = static_cast<std::size_t>(len - blocks.full * kBlockBytes);
  std::uint8_t* tail = edges.tail;
  if (blocks.full == 0) {
    // The whole message fits in the tail.
    if (head_len != 0) std::memcpy(tail, head, head_len);
    if (body_len != 0) std::memcpy(tail + head_len, body, static_cast<std::size_t>(body_len));
  } else {
    if (head_len != 0) std::memcpy(edges.first, head, head_len);
    // At least one full block exists here, so the body has these bytes.
    std::memcpy(edges.first + head_len, body, kBlockBytes - head_len);
    // With a 5-byte head and 120-byte body, len is 125, full 1 and total 3: the tail takes 61
    // bytes from body offset 59.
    const std::uint64_t from = blocks.full * kBlockBytes - head_len;
    if (rest != 0) std::memcpy(tail, body + from, rest);
  }
  const std::size_t tail_bytes = static_cast<std::size_t>(blocks.total - blocks.full) * kBlockBytes;
  tail[rest] = 0x80;
  // Cannot underflow, since total leaves room for rest + 9 bytes; a rest of 55 leaves no zeros,
  // and 56 needs a second block.
  std::memset(tail + rest + 1, 0, tail_bytes - rest - 1 - 8);
  bytes::store_be(tail + tail_bytes - 8, len * 8);
}

}  // namespace orsena::core::crypto::sha256x
