/*
 * Reads and writes detached seal files, and compares a seal body with a recording without a key.
 * read_detached() returns a view into the caller's bytes, and encode_detached() produces that same
 * layout. For a match, begin_match() decodes the body and checks the audio format, the caller
 * hands in recomputed digests through record(), and finish() lists the chunks that differ. Those
 * last steps share differs_, which holds one byte per chunk of the audio.
 */
#include "file/detached.h"

#include <algorithm>

#include "bytes/reader.h"
#include "bytes/writer.h"
#include "crypto/chunk_digests.h"
#include "file/excerpt.h"
#include "file/precondition.h"

namespace orsena::core::file {

std::string_view message(DetachedError e) noexcept {
  return text::lookup<DetachedError>(kDetachedErrorMessages, e, "unknown detached seal error");
}

std::expected<bytes::View, DetachedError> read_detached(bytes::View file) {
  using enum DetachedError;
  bytes::Reader r(file);
  std::array<std::uint8_t, kDetachedMagic.size()> magic{};
  if (!r.copy(magic) || magic != kDetachedMagic) return std::unexpected(NotDetached);
  // The version decides before the length, so that a later version may change all after it.
  std::uint8_t version = 0;
  if (!r.u8(&version)) return std::unexpected(Truncated);
  if (version != kDetachedVersion) return std::unexpected(UnsupportedVersion);
  // Judged on the size of the whole file, before the declared length is read.
  if (file.size() > kMaxDetachedLen) return std::unexpected(TooLarge);
  std::uint32_t len = 0;
  bytes::View body;
  if (!(r.u32be(&len) && r.bytes(len, &body))) return std::unexpected(Truncated);
  // A file of 114 bytes that declares 100 has 114 - 13 - 100 = 1 byte left here and is refused.
  if (!r.empty()) return std::unexpected(TrailingBytes);
  return body;
}

std::vector<std::uint8_t> encode_detached(bytes::View body) {
  if (body.size() > kMaxSealBodyLen) {
    broken_precondition("file::encode_detached: body longer than any seal");
  }
  std::vector<std::uint8_t> out(kDetachedHeaderLen + body.size());
  bytes::Writer w(out);
  w.bytes(kDetachedMagic);
  w.u8(kDetachedVersion);
  w.u32be(static_cast<std::uint32_t>(body.size()));
  w.bytes(body);
  if (!w.ok() || w.remaining() != 0) broken_precondition("file::encode_detached: wrong length");
  return out;
}

std::expected<PendingMatch, MatchRefusal> begin_match(const wav::Format& format,
                                                      bytes::View body, std::uint32_t first_chunk,
                                                      std::uint32_t n_chunks) {
  auto decoded = decode_manifest(body);
  if (!decoded) {
    return std::unexpected(decoded.error() == ManifestRefusal::UnsupportedVersion
                               ? MatchRefusal::UnsupportedVersion
                               : MatchRefusal::Malformed);
  }
  const Header& h = decoded->header;
  // The whole recording, or the chunks an excerpt holds.
  const auto stretch = stretch_of(h, first_chunk, n_chunks == 0 ? h.n_chunks : n_chunks);
  if (!stretch) return std::unexpected(MatchRefusal::Malformed);
  if (h.sample_rate != format.sample_rate || h.channels != format.channels ||
      decoded->bits_per_sample != format.bits_per_sample ||
      stretch->to_frame - stretch->from_frame != format.n_frames) {
    return std::unexpected(MatchRefusal::FormatDiffers);
  }
  PendingMatch match;
  match.manifest_ = *decoded;
  match.first_chunk_ = first_chunk;
  match.chunk_size_ = std::uint64_t{h.chunk_frames} * format.frame_size();
  // The same frame count and chunk length give the stretch's own chunk count.
  match.differs_.assign(stretch->n_chunks, 1);
  return match;
}

void PendingMatch::record(std::uint64_t first_chunk, std::span<const crypto::Digest> recomputed) {
  // Subtracting after the first test cannot wrap, whereas first_chunk + size could. With 10
  // chunks, 3 digests from chunk 8 are refused, since only 2 places remain.
  if (first_chunk > differs_.size() || recomputed.size() > differs_.size() - first_chunk) {
    broken_precondition("file::PendingMatch: chunk range past the end of the audio");
  }
  for (std::size_t j = 0; j < recomputed.size(); ++j) {
    const auto i = static_cast<std::size_t>(first_chunk + j);
    // i counts from the start of the audio, while the manifest counts from the start of the sealed
    // recording: for an excerpt from chunk 5, i = 2 is compared with digest 7.
    differs_[i] = std::ranges::equal(recomputed[j], manifest_.digest(first_chunk_ + i)) ? 0 : 1;
  }
}

std::vector<std::uint32_t> PendingMatch::finish() const {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < differs_.size(); ++i) {
    // These indices are relative to the audio matched; add first_index() to get the recording's
    // own.
    if (differs_[i] != 0) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

}  // namespace orsena::core::file
