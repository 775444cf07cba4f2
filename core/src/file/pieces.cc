#include "file/pieces.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "file/excerpt.h"
#include "file/manifest.h"
#include "file/precondition.h"
#include "wav/sealed_file.h"
#include "wav/source.h"

namespace orsena::core::file {
namespace {

constexpr std::size_t kDigestBytes = std::tuple_size_v<crypto::Digest>;

// The file as the pieces the caller has: a read they do not cover fails, and the first such
// read is kept, so that the step can ask for it.
class PiecesSource final : public wav::Source {
 public:
  PiecesSource(std::uint64_t size, std::span<const Piece> pieces) noexcept
      : size_(size), pieces_(pieces) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    const auto v = view(offset, out.size());
    if (!v) return false;
    std::ranges::copy(*v, out.begin());
    return true;
  }
  // The bytes at `offset` in place, when one piece holds them all.
  [[nodiscard]] std::optional<bytes::View> view(std::uint64_t offset, std::uint64_t len) {
    if (offset > size_ || len > size_ - offset) return std::nullopt;  // not in the file at all
    for (const Piece& p : pieces_) {
      if (offset >= p.offset && offset - p.offset <= p.bytes.size() &&
          len <= p.bytes.size() - (offset - p.offset)) {
        return p.bytes.subspan(static_cast<std::size_t>(offset - p.offset),
                               static_cast<std::size_t>(len));
      }
    }
    if (!missing_) missing_ = wav::Extent{.offset = offset, .len = len};
    return std::nullopt;
  }
  [[nodiscard]] const std::optional<wav::Extent>& missing() const noexcept { return missing_; }

 private:
  std::uint64_t size_;
  std::span<const Piece> pieces_;
  std::optional<wav::Extent> missing_;
};

// What to ask for: the bytes missing, and more ahead the more pieces there are already, so that a
// file of many chunks far apart takes few round trips, each of which walks every header again.
VerifyStep need(const wav::Extent& missing, std::uint64_t file_size, std::size_t pieces) {
  const std::uint64_t ahead = kStepReadAhead << std::min<std::size_t>(pieces, 8);
  const std::uint64_t len = std::min(std::max(missing.len, ahead), file_size - missing.offset);
  return {.status = VerifyStep::Status::NeedBytes,
          .need = {.offset = missing.offset, .len = len},
          .audio = {},
          .chunk_size = 0,
          .audio_chunks = 0,
          .first_index = 0,
          .report = std::nullopt,
          .excerpt = std::nullopt};
}

}  // namespace

std::expected<VerifyStep, FileError> verify_step(std::uint64_t file_size,
                                                 std::span<const Piece> pieces,
                                                 bytes::View digests, const TrustedKeys& trust) {
  PiecesSource source(file_size, pieces);
  auto layout = wav::parse_layout(source);
  if (!layout) {
    if (source.missing()) return need(*source.missing(), file_size, pieces.size());
    return std::unexpected(FileError::from(layout.error()));
  }
  std::optional<bytes::View> seal_body;
  if (layout->seal) {
    // A seal chunk longer than any manifest is judged by its first bytes, so that a file made
    // to carry a huge one never has the caller read it.
    seal_body = source.view(layout->seal->offset, seal_body_to_judge(layout->seal->len));
    if (!seal_body) return need(*source.missing(), file_size, pieces.size());
  }
  // A file without a seal chunk may be an excerpt, whose proof is in a chunk of its own: judged
  // as verify_excerpt_wav() judges it. Several proofs, or one longer than any, are malformed
  // without reading them.
  std::optional<std::expected<Excerpt, ExcerptError>> proof;
  if (!seal_body) {
    FoundExcerpt found;
    if (!find_excerpt(source, &found)) {
      if (source.missing()) return need(*source.missing(), file_size, pieces.size());
      // The layout was read from the same pieces, so only bytes not had can fail a walk.
      broken_precondition("file::verify_step: the chunks of an accepted layout did not walk");
    }
    if (found.chunk) {
      if (found.several || found.chunk->len > kMaxExcerptBodyLen) {
        proof = std::unexpected(ExcerptError::Malformed);
      } else {
        const auto body = source.view(found.chunk->offset, found.chunk->len);
        if (!body) return need(*source.missing(), file_size, pieces.size());
        proof = read_excerpt(*body);
      }
    }
  }
  // The step tells the caller whether to digest the audio at all: the authenticator decides
  // that first.
  PendingVerification pending =
      proof ? begin_verify_excerpt(layout->format, *proof, trust, AuthenticatorCheck::Before)
            : begin_verify(layout->format, seal_body, trust, AuthenticatorCheck::Before);
  VerifyStep step{.status = VerifyStep::Status::Done,
                  .need = {},
                  .audio = layout->data,
                  .chunk_size = pending.chunk_size(),
                  .audio_chunks = pending.audio_chunks(),
                  .first_index = pending.first_index(),
                  .report = std::nullopt,
                  .excerpt = std::nullopt};
  if (pending.needs_audio()) {
    if (digests.empty()) {
      step.status = VerifyStep::Status::NeedDigests;
      return step;
    }
    if (digests.size() / kDigestBytes != pending.audio_chunks() ||
        digests.size() % kDigestBytes != 0) {
      step.status = VerifyStep::Status::BadDigests;
      return step;
    }
    // A few at a time through a small buffer: the digests are never copied whole.
    std::array<crypto::Digest, 256> batch{};
    for (std::uint64_t first = 0; first < pending.audio_chunks(); first += batch.size()) {
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(batch.size(), pending.audio_chunks() - first));
      for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>((first + i) * kDigestBytes);
        std::ranges::copy(digests.subspan(at, kDigestBytes), batch[i].begin());
      }
      pending.record(first, std::span(batch).first(n));
    }
  }
  step.report = std::move(pending).finish();
  if (proof) step.excerpt = place_of(*proof);
  return step;
}

std::expected<PiecesLayout, FileError> layout_from_pieces(std::uint64_t file_size,
                                                          std::span<const Piece> pieces) {
  PiecesSource source(file_size, pieces);
  PiecesLayout out{.need = std::nullopt, .layout = {}, .seal_body = std::nullopt};
  auto layout = wav::parse_layout(source);
  if (!layout) {
    if (!source.missing()) return std::unexpected(FileError::from(layout.error()));
    out.need = need(*source.missing(), file_size, pieces.size()).need;
    return out;
  }
  if (layout->seal) {
    out.seal_body = source.view(layout->seal->offset, seal_body_to_judge(layout->seal->len));
    if (!out.seal_body) {
      out.need = need(*source.missing(), file_size, pieces.size()).need;
      return out;
    }
  }
  out.layout = *layout;
  return out;
}

std::expected<SealStep, FileError> seal_pieces(std::uint64_t file_size,
                                               std::span<const Piece> pieces,
                                               const wav::Layout& input, bytes::View digests,
                                               const SealOptions& options) {
  if (options.signer != nullptr) broken_precondition("seal_pieces: a seal with a signer");
  auto pending = begin_seal(input, options);
  if (!pending) return std::unexpected(pending.error());
  SealStep step{.status = SealStep::Status::NeedDigests,
                .need = {},
                .audio = input.data,
                .chunk_size = pending->chunk_size(),
                .audio_chunks = pending->audio_chunks(),
                .header = pending->header(),
                .sealed_size = pending->file().size(),
                .sealed = {}};
  // Every byte the sealed file takes from the input but the stretches copied whole: asked for
  // before the audio is digested, so that the last step never needs more.
  PiecesSource source(file_size, pieces);
  const bool whole = pending->file().for_each_piece(source, [](const wav::Piece&) { return true; });
  if (!whole) {
    if (!source.missing()) broken_precondition("seal_pieces: a read outside the file it parsed");
    const VerifyStep asked = need(*source.missing(), file_size, pieces.size());
    step.status = SealStep::Status::NeedBytes;
    step.need = asked.need;
    return step;
  }
  if (digests.empty()) return step;
  if (digests.size() % kDigestBytes != 0 ||
      digests.size() / kDigestBytes != pending->audio_chunks()) {
    step.status = SealStep::Status::BadDigests;
    return step;
  }
  std::array<crypto::Digest, 256> batch{};
  for (std::uint64_t first = 0; first < pending->audio_chunks(); first += batch.size()) {
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(batch.size(), pending->audio_chunks() - first));
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>((first + i) * kDigestBytes);
      std::ranges::copy(digests.subspan(at, kDigestBytes), batch[i].begin());
    }
    pending->record(first, std::span(batch).first(n));
  }
  std::vector<std::uint8_t> body = pending->finish();
  const bool walked = pending->file().for_each_piece(source, [&](const wav::Piece& p) {
    SealedPiece out{.at = p.at, .len = p.len, .from = std::nullopt, .bytes = {}};
    switch (p.kind) {
      case wav::Piece::Kind::Bytes:
        out.bytes.assign(p.bytes.begin(), p.bytes.end());
        break;
      case wav::Piece::Kind::Copy:
      case wav::Piece::Kind::Audio:
        out.from = p.from;
        break;
      case wav::Piece::Kind::Seal:
        out.bytes = std::move(body);
        break;
    }
    step.sealed.push_back(std::move(out));
    return true;
  });
  if (!walked) broken_precondition("seal_pieces: the pieces read before changed");
  step.status = SealStep::Status::Done;
  return step;
}

}  // namespace orsena::core::file
