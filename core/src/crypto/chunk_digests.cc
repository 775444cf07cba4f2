/*
 * Computes chunk digests with SHA-256 kernels chosen from those the CPU runs. chunk_digests()
 * takes a run of chunks held in memory, while ChunkDigester and ChunkSlices take their bytes over
 * several calls. Both of these hash the tag and index in their constructors, through
 * start_chunks(), so the prefix precedes the audio. Updates must then follow in audio order, with
 * finish() last.
 */
#include "crypto/chunk_digests.h"

#include <algorithm>

#include "bytes/writer.h"
#include "crypto/sha256x/kernels.h"

namespace orsena::core::crypto {

namespace {

// The tag and index in front of each of the chunks from first_index on, into every lane.
void start_chunks(sha256x::LaneStream& lanes, std::uint32_t first_index,
                  std::size_t count) noexcept {
  // One byte of tag and four of index per lane; count must not exceed kMaxLanes, or these arrays
  // overflow.
  std::uint8_t heads[sha256x::kMaxLanes][5];
  bytes::View views[sha256x::kMaxLanes];
  for (std::size_t k = 0; k < count; ++k) {
    heads[k][0] = kChunkTag;
    // Chunk 258 gets the prefix 01 00 00 01 02. The cast wraps the index modulo 2^32.
    bytes::store_be(heads[k] + 1, static_cast<std::uint32_t>(first_index + k));
    views[k] = bytes::View(heads[k]);
  }
  lanes.update(std::span<const bytes::View>(views, count));
}

}  // namespace

void chunk_digests(bytes::View audio, std::uint64_t chunk_size, std::uint32_t first_index,
                   std::span<Digest> out) noexcept {
  sha256x::chunk_digests_among(sha256x::available_kernels(), audio, chunk_size, first_index, out);
}

std::uint64_t piece_chunks(std::uint64_t chunk_size, std::uint64_t piece_bytes) noexcept {
  const std::uint64_t fit = chunk_size == 0 ? 1 : piece_bytes / chunk_size;
  const std::uint64_t lanes = sha256x::active_kernel().lanes;
  // Rounds down to full lane groups: with 16 lanes, 35 chunks that fit become 32, while 10 stay
  // 10.
  if (fit >= lanes) return fit - fit % lanes;
  // A chunk larger than the piece gives a fit of 0, raised to 1 so that the caller still advances.
  return std::max<std::uint64_t>(fit, 1);
}

std::string_view chunk_kernel_name() noexcept {
  return sha256x::active_kernel().name;
}

bool force_chunk_kernel(std::string_view name) noexcept {
  return sha256x::force_kernel(name);
}

std::string cpu_kernel_names() {
  std::string out;
  for (const sha256x::DigestKernel* k : sha256x::cpu_kernels()) {
    if (!out.empty()) out += ", ";
    out += k->name;
  }
  return out;
}

// A single stream fills one lane, so the kernel is picked for a group of one.
ChunkDigester::ChunkDigester(std::uint32_t index) noexcept
    : lane_(sha256x::kernel_for_group(sha256x::available_kernels(), 1), 1) {
  start_chunks(lane_, index, 1);
}

void ChunkDigester::update(bytes::View piece) noexcept {
  lane_.update(std::span<const bytes::View>(&piece, 1));
}

Digest ChunkDigester::finish() noexcept {
  Digest out{};
  lane_.finish(std::span<Digest>(&out, 1));
  return out;
}

// The kernel is picked for this count, and each later update must bring one slice per chunk, in
// the same order.
ChunkSlices::ChunkSlices(std::uint32_t first_index, std::size_t count) noexcept
    : lanes_(sha256x::kernel_for_group(sha256x::available_kernels(), count), count) {
  start_chunks(lanes_, first_index, count);
}

void ChunkSlices::update(std::span<const bytes::View> slices) noexcept {
  lanes_.update(slices);
}

void ChunkSlices::finish(std::span<Digest> out) noexcept {
  lanes_.finish(out);
}

}  // namespace orsena::core::crypto
