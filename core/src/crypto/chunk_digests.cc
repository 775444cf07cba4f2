/*
 * Hashes audio chunks by two routes. A run held in memory goes to the kernel active_kernel()
 * picks, while a chunk arriving in pieces goes through a libsodium state built inside
 * ChunkDigester's own bytes. For that route the constructor absorbs the tag and index, update()
 * adds the pieces in order, and finish() closes the hash.
 */
#include "crypto/chunk_digests.h"

#include <sodium.h>

#include <new>

#include "bytes/writer.h"
#include "crypto/sha256x/kernels.h"

namespace orsena::core::crypto {

void chunk_digests(bytes::View audio, std::uint64_t chunk_size, std::uint32_t first_index,
                   std::span<Digest> out) noexcept {
  sha256x::chunk_digests_with(sha256x::active_kernel(), audio, chunk_size, first_index, out);
}

std::string_view chunk_kernel_name() noexcept {
  return sha256x::active_kernel().name;
}

namespace {

crypto_hash_sha256_state* as_state(std::array<std::uint8_t, 128>& storage) noexcept {
  static_assert(sizeof(crypto_hash_sha256_state) <= 128);
  static_assert(alignof(crypto_hash_sha256_state) <= 16);
  // Through void*: the storage's alignas(16), not its byte type, is what the state relies on.
  return std::launder(static_cast<crypto_hash_sha256_state*>(static_cast<void*>(storage.data())));
}

}  // namespace

ChunkDigester::ChunkDigester(std::uint32_t index) noexcept {
  ensure_sodium();
  // Starts the lifetime of the state object that as_state() later hands back.
  crypto_hash_sha256_state* st = new (state_.data()) crypto_hash_sha256_state;
  crypto_hash_sha256_init(st);
  // Index 258 makes the head 01 00 00 01 02.
  std::uint8_t head[5] = {kChunkTag};
  bytes::store_be(head + 1, index);
  crypto_hash_sha256_update(st, head, sizeof head);
}

void ChunkDigester::update(bytes::View piece) noexcept {
  if (!piece.empty()) crypto_hash_sha256_update(as_state(state_), piece.data(), piece.size());
}

// Call once and last: finalising spends the state, and only the constructor sets one up.
Digest ChunkDigester::finish() noexcept {
  Digest out{};
  crypto_hash_sha256_final(as_state(state_), out.data());
  return out;
}

}  // namespace orsena::core::crypto
