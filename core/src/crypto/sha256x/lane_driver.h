#pragma once
// The block loop shared by the SIMD kernels. Only kernel sources include this; each instantiates
// it with a kernel type of its own anonymous namespace, so every instantiation has internal
// linkage and keeps the instruction set of the file that made it.
//
// A kernel type provides: kLanes; State; init(State&); compress(State&, blocks), with blocks[k]
// pointing to the 64 bytes of lane k; store(const State&, outs), writing 32 bytes per lane.

#include <cstring>

#include "crypto/sha256x/lanes.h"

namespace orsena::core::crypto::sha256x {

// Blocks hashed between two copies: 8 KiB per lane, 128 KiB at 16 lanes, still in L2 when copied.
inline constexpr std::uint64_t kCopyBlocks = 128;

template <class Kernel>
void hash_lanes(const LaneGroup& group) noexcept {
  constexpr std::size_t lanes = Kernel::kLanes;
  const BlockCounts blocks = block_counts(group.head_len + group.body_len);
  LaneEdges edges[lanes];
  const LaneEdges* edge[lanes];
  const std::uint8_t* body[lanes];
  std::uint8_t* outs[lanes];
  std::uint8_t spare[32];
  for (std::size_t k = 0; k < lanes; ++k) {
    if (k < group.count) {
      const std::uint8_t* head = group.head_len != 0 ? group.heads[k] : nullptr;
      prepare_edges(head, group.head_len, group.bodies[k], group.body_len, edges[k]);
      edge[k] = &edges[k];
      body[k] = group.bodies[k];
      outs[k] = group.outs[k];
    } else {
      // Idle lanes repeat lane 0 and their digests are dropped: cheaper than a narrower kernel.
      edge[k] = &edges[0];
      body[k] = group.bodies[0];
      outs[k] = spare;
    }
  }

  typename Kernel::State state;
  Kernel::init(state);
  const std::uint8_t* block[lanes];
  std::uint64_t copied = 0;  // body bytes copied so far, the same in every lane
  for (std::uint64_t j = 0; j < blocks.total; ++j) {
    for (std::size_t k = 0; k < lanes; ++k) {
      if (j >= blocks.full) {
        block[k] = edge[k]->tail + (j - blocks.full) * kBlockBytes;
      } else if (j == 0) {
        block[k] = edge[k]->first;
      } else {
        // Message block j starts head_len bytes before body offset j * 64.
        block[k] = body[k] + (j * kBlockBytes - group.head_len);
      }
    }
    Kernel::compress(state, block);
    if (group.copies != nullptr && ((j + 1) % kCopyBlocks == 0 || j + 1 == blocks.total)) {
      // Body bytes hashed so far; the last block ends past the body, so all of it by then.
      const std::uint64_t end = (j + 1) * kBlockBytes - group.head_len;
      const std::uint64_t upto = end < group.body_len ? end : group.body_len;
      for (std::size_t k = 0; k < group.count; ++k) {
        std::memcpy(group.copies[k] + copied, body[k] + copied, upto - copied);
      }
      copied = upto;
    }
  }
  Kernel::store(state, outs);
}

}  // namespace orsena::core::crypto::sha256x
