#pragma once
// The block loop shared by the SIMD kernels. Only kernel sources include this; each instantiates
// it with a kernel type of its own anonymous namespace, so every instantiation has internal
// linkage and keeps the instruction set of the file that made it. For the same reason the digest
// bytes are written here by hand rather than through an inline helper shared with other files.
//
// A kernel type provides: kLanes; State; init(State&); compress(State&, blocks), with blocks[k]
// pointing to the 64 bytes of lane k; store_words(const State&, words), setting words[i][k] to
// hash word i of lane k; load_words(State&, words), its inverse.

#include <cstdint>

#include "crypto/sha256x/lanes.h"

namespace orsena::core::crypto::sha256x {

// Asks for the cache line two blocks ahead of `block` in the same message. With 16 messages
// read side by side the hardware prefetchers lose track of some streams, and each miss then stalls
// a whole lane group: on Zen 5 the 16-lane kernel ran at two thirds of its in-cache speed over
// audio in memory. A prefetch past the end of a message is harmless: it never faults. The address
// is formed as an integer, since a pointer past the end of the message would be undefined. No Arm
// machine has run the kernels yet, so there it asks for nothing until one shows it helps.
[[gnu::always_inline]] inline void prefetch_ahead(const std::uint8_t* block) noexcept {
#if defined(__x86_64__)
  constexpr std::uintptr_t kAhead = 2 * kBlockBytes;
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(block) + kAhead;
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));
#else
  (void)block;
#endif
}

template <class Kernel>
void hash_lanes(const LaneGroup& group) noexcept {
  constexpr std::size_t lanes = Kernel::kLanes;
  const BlockCounts blocks = block_counts(group.head_len + group.body_len);
  LaneEdges edges[lanes];
  const LaneEdges* edge[lanes];
  const std::uint8_t* body[lanes];
  for (std::size_t k = 0; k < lanes; ++k) {
    if (k < group.count) {
      const std::uint8_t* head = group.head_len != 0 ? group.heads[k] : nullptr;
      prepare_edges(head, group.head_len, group.bodies[k], group.body_len, edges[k]);
      edge[k] = &edges[k];
      body[k] = group.bodies[k];
    } else {
      // Idle lanes repeat lane 0 and their digests are dropped: cheaper than a narrower kernel.
      edge[k] = &edges[0];
      body[k] = group.bodies[0];
    }
  }

  typename Kernel::State state;
  Kernel::init(state);
  const std::uint8_t* block[lanes];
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
      prefetch_ahead(block[k]);
    }
    Kernel::compress(state, block);
  }

  // The digest is the eight hash words, each big-endian.
  alignas(64) std::uint32_t words[8][lanes];
  Kernel::store_words(state, words);
  for (std::size_t k = 0; k < group.count; ++k) {
    std::uint8_t* out = group.outs[k];
    for (int i = 0; i < 8; ++i) {
      out[4 * i + 0] = static_cast<std::uint8_t>(words[i][k] >> 24);
      out[4 * i + 1] = static_cast<std::uint8_t>(words[i][k] >> 16);
      out[4 * i + 2] = static_cast<std::uint8_t>(words[i][k] >> 8);
      out[4 * i + 3] = static_cast<std::uint8_t>(words[i][k]);
    }
  }
}

// Compresses run.blocks blocks of each lane from the states the run holds, back into them.
template <class Kernel>
void absorb_lanes(const LaneRun& run) noexcept {
  constexpr std::size_t lanes = Kernel::kLanes;
  alignas(64) std::uint32_t words[8][lanes];
  const std::uint8_t* data[lanes];
  for (std::size_t k = 0; k < lanes; ++k) {
    // Idle lanes repeat lane 0; what they compute is dropped.
    const std::size_t from = k < run.count ? k : 0;
    for (int i = 0; i < 8; ++i) words[i][k] = run.states[from][i];
    data[k] = run.data[from];
  }
  typename Kernel::State state;
  Kernel::load_words(state, words);
  // The pointers advance a block at a time rather than being recomputed from the start: GCC then
  // keeps them in registers (on 64-bit Arm it otherwise rebuilt them on the stack every block).
  for (std::uint64_t j = 0; j < run.blocks; ++j) {
    for (std::size_t k = 0; k < lanes; ++k) prefetch_ahead(data[k]);
    Kernel::compress(state, data);
    for (std::size_t k = 0; k < lanes; ++k) data[k] += kBlockBytes;
  }
  Kernel::store_words(state, words);
  for (std::size_t k = 0; k < run.count; ++k) {
    for (int i = 0; i < 8; ++i) run.states[k][i] = words[i][k];
  }
}

}  // namespace orsena::core::crypto::sha256x
