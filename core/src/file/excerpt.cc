/*
 * Parses and builds the proof chunk of an excerpt, converts between an excerpt's numbering and the
 * original's, and lays out a new excerpt file. When reading, find_excerpt() locates the chunk,
 * read_excerpt() splits its body, and place_of() turns its claims into a Stretch that
 * in_original() shifts ranges by. When cutting, widen() gives a Stretch from frames, and
 * plan_clip() takes a Stretch and returns the bytes around the audio. Both paths get their Stretch
 * from stretch_of(), which checks the bounds.
 */
#include "file/excerpt.h"

#include <algorithm>
#include <array>
#include <limits>

#include "bytes/reader.h"
#include "bytes/writer.h"
#include "crypto/chunk_digests.h"
#include "file/precondition.h"

namespace orsena::core::file {

std::expected<Excerpt, ExcerptError> read_excerpt(bytes::View body) {
  using enum ExcerptError;
  bytes::Reader r(body);
  wav::ChunkId magic{};
  std::uint8_t version = 0;
  if (!(r.copy(magic) && magic == kExcerptId && r.u8(&version))) return std::unexpected(Malformed);
  // The version decides before anything after it, so that a later version may change all of it.
  if (version != kExcerptVersion) return std::unexpected(UnsupportedVersion);
  Excerpt e;
  std::uint32_t len = 0;
  // The declared length must use up the body exactly: a 20-byte body passes only with a length of
  // 3. The view points into `body`, which must outlive the result.
  if (!(r.u32be(&e.first_chunk) && r.u32be(&e.n_chunks) && r.u32be(&len) &&
        r.bytes(len, &e.seal_body) && r.empty())) {
    return std::unexpected(Malformed);
  }
  if (e.n_chunks == 0) return std::unexpected(Malformed);
  return e;
}

std::vector<std::uint8_t> encode_excerpt(const Excerpt& e) {
  // This bound also keeps the narrowing of the length to 32 bits below lossless.
  if (e.seal_body.size() > kMaxSealBodyLen) {
    broken_precondition("file::encode_excerpt: seal body longer than any seal");
  }
  std::vector<std::uint8_t> out(kExcerptHeaderLen + e.seal_body.size());
  bytes::Writer w(out);
  w.bytes(kExcerptId);
  w.u8(kExcerptVersion);
  w.u32be(e.first_chunk);
  w.u32be(e.n_chunks);
  w.u32be(static_cast<std::uint32_t>(e.seal_body.size()));
  w.bytes(e.seal_body);
  if (!w.ok() || w.remaining() != 0) broken_precondition("file::encode_excerpt: wrong length");
  return out;
}

bool find_excerpt(wav::Source& file, FoundExcerpt* found) {
  *found = {};
  return wav::walk_chunks(file, [&](const wav::ChunkId& id, wav::Extent body) {
    // A match does not stop the walk, since only a later chunk of the same id can set `several`.
    if (id != kExcerptId) return true;
    if (found->chunk) {
      found->several = true;
    } else {
      found->chunk = body;
    }
    return true;
  });
}

std::optional<Stretch> stretch_of(const Header& h, std::uint32_t first_chunk,
                                  std::uint32_t n_chunks) noexcept {
  // The order matters: once first_chunk is below h.n_chunks the subtraction cannot wrap, and no
  // 32-bit sum is formed that could. With 10 chunks, first 8 and count 3, 3 > 2 refuses.
  if (n_chunks == 0 || first_chunk >= h.n_chunks || n_chunks > h.n_chunks - first_chunk) {
    return std::nullopt;
  }
  // Widened so the products are taken in 64 bits. The last chunk may be short, hence the minimum:
  // for 2500 frames in chunks of 1000, chunk 2 spans 2000 to 2500.
  const std::uint64_t cf = h.chunk_frames;
  return Stretch{.first_chunk = first_chunk,
                 .n_chunks = n_chunks,
                 .from_frame = first_chunk * cf,
                 .to_frame = std::min<std::uint64_t>((std::uint64_t{first_chunk} + n_chunks) * cf,
                                                     h.n_frames),
                 .of_frames = h.n_frames,
                 .of_chunks = h.n_chunks};
}

ExcerptPlace place_of(const std::expected<Excerpt, ExcerptError>& proof) {
  ExcerptPlace place;
  if (!proof) return place;
  // The seal is only decoded here; neither its authenticator nor any audio is checked, so the
  // stretch is what the proof claims.
  if (auto m = decode_manifest(proof->seal_body)) {
    place.stretch = stretch_of(m->header, proof->first_chunk, proof->n_chunks);
  }
  return place;
}

ModifiedRange in_original(const Stretch& stretch, const ModifiedRange& m) noexcept {
  return {.first_chunk = stretch.first_chunk + m.first_chunk,
          .last_chunk = stretch.first_chunk + m.last_chunk,
          .start_frame = stretch.from_frame + m.start_frame,
          .end_frame = stretch.from_frame + m.end_frame};
}

std::optional<Stretch> widen(const Header& h, std::uint32_t base_chunk, std::uint64_t n_frames,
                             std::uint64_t from_frame, std::uint64_t to_frame) noexcept {
  if (from_frame >= to_frame || to_frame > n_frames || h.chunk_frames == 0) return std::nullopt;
  const std::uint64_t cf = h.chunk_frames;
  // Rounds the start down and the end up: with 1000-frame chunks, frames 1500 to 2001 give first 1
  // and past 3, so chunks 1 and 2.
  const std::uint64_t first = from_frame / cf;
  const std::uint64_t past = crypto::chunk_count(to_frame, cf);
  // Since first < past, this keeps both casts and the sum with base_chunk within 32 bits.
  if (past > std::numeric_limits<std::uint32_t>::max() - std::uint64_t{base_chunk}) {
    return std::nullopt;
  }
  return stretch_of(h, base_chunk + static_cast<std::uint32_t>(first),
                    static_cast<std::uint32_t>(past - first));
}

std::expected<Clip, wav::WavError> plan_clip(const wav::Format& source,
                                             std::uint32_t source_base_chunk,
                                             const Stretch& stretch, std::uint32_t chunk_frames,
                                             bytes::View seal_body) {
  const std::vector<std::uint8_t> proof = encode_excerpt(
      {.first_chunk = stretch.first_chunk, .n_chunks = stretch.n_chunks, .seal_body = seal_body});
  const std::uint64_t frames = stretch.to_frame - stretch.from_frame;
  const std::uint64_t audio_len = frames * source.frame_size();
  // Chunk id and size field take 8 bytes, and an odd body gets a pad byte: a 21-byte proof takes
  // 30.
  const std::uint64_t proof_chunk = 8 + proof.size() + (proof.size() & 1u);
  // The RIFF size counts "WAVE", the fmt chunk, the data chunk and the proof chunk.
  const std::uint64_t riff_size = wav::kPlainHeaderLen - 8 + audio_len + (audio_len & 1u) +
                                  proof_chunk;
  if (riff_size > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(wav::WavError::TooLarge);
  }
  Clip clip;
  clip.head.resize(wav::kPlainHeaderLen);
  wav::Format format = source;
  format.n_frames = frames;
  wav::write_plain_header(format, std::span<std::uint8_t, wav::kPlainHeaderLen>(clip.head));
  // The RIFF size as it is with the proof chunk after the audio.
  bytes::Writer riff(std::span(clip.head).subspan(4, 4));
  riff.u32le(static_cast<std::uint32_t>(riff_size));
  // The stretch counts in the original's chunks, so the source's own start is subtracted;
  // stretch.first_chunk must not be below it, or the difference wraps. Source at chunk 5, stretch
  // at 7, 1000-frame chunks of 2-byte frames: offset 4000.
  clip.audio_offset = std::uint64_t{stretch.first_chunk - source_base_chunk} * chunk_frames *
                      source.frame_size();
  clip.audio_len = audio_len;
  clip.tail.resize(static_cast<std::size_t>(proof_chunk));
  bytes::Writer tail(clip.tail);
  tail.bytes(kExcerptId);
  // Little-endian as RIFF requires, unlike the integers inside the proof, and without the pad
  // byte.
  tail.u32le(static_cast<std::uint32_t>(proof.size()));
  tail.bytes(proof);
  tail.zeros(proof.size() & 1u);
  return clip;
}

}  // namespace orsena::core::file
