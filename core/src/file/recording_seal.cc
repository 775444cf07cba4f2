/*
 * Seals a recording whose length is known only at its end, by treating the head plus the audio so
 * far as a finished file, so that the ordinary layout, check and planning code applies.
 * begin_recording_seal() lays out the opening, add() checks and hashes each piece, and finish()
 * hands the digests to a PendingSeal and moves what remains into a SealedRecording. Without a
 * signer the seal's body is made there; with one, sign() must supply it before for_each_piece()
 * can replay the plan.
 */
#include "file/recording_seal.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "file/manifest.h"
#include "file/precondition.h"
#include "wav/streamed.h"

namespace orsena::core::file {

namespace {

// Hands the input's bytes of a piece that the plan copies (a kept chunk) to `visit`.
bool visit_copy(wav::Source& input, const wav::Piece& p,
                const std::function<bool(std::uint64_t, bytes::View)>& visit) {
  // The kept chunk is held whole in memory for the call. False means either that the read failed
  // or that `visit` stopped the walk.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(p.len));
  return input.read(p.from, bytes) && visit(p.at, bytes);
}

}  // namespace

std::vector<std::uint8_t> SealedRecording::to_sign() const {
  if (!awaits_signature_) broken_precondition("to_sign() of a seal that awaits no signature");
  return pending_->to_sign();
}

std::expected<void, FileError> SealedRecording::sign(const crypto::Signature& signature) {
  if (!awaits_signature_) broken_precondition("sign() of a seal that awaits no signature");
  // A refused signature returns before body_ or the awaiting state changes, so the recording still
  // cannot be written.
  auto body = pending_->finish_signed(signature);
  if (!body) return std::unexpected(body.error());
  body_ = *std::move(body);
  pending_.reset();
  awaits_signature_ = false;
  return {};
}

bool SealedRecording::for_each_piece(
    const std::function<bool(std::uint64_t, bytes::View)>& visit) const {
  if (awaits_signature_) broken_precondition("a seal awaiting its signature is written");
  // Rebuilt from the head and the final length, this gives the plan its headers with the true
  // sizes without holding any audio.
  wav::FinishedStream finished(head_, audio_len_);
  return file_.for_each_piece(finished, [&](const wav::Piece& p) {
    switch (p.kind) {
      case wav::Piece::Kind::Bytes:
        return visit(p.at, p.bytes);
      case wav::Piece::Kind::Copy:
        return visit_copy(finished, p, visit);
      case wav::Piece::Kind::Audio:
        // The audio was written right after the opening, so the final plan must place it at that
        // same offset.
        assert(p.at == audio_at_ && p.len == audio_len_);
        return true;  // written as it came
      case wav::Piece::Kind::Seal:
        return visit(p.at, body_);
    }
    return false;
  });
}

std::expected<wav::Layout, FileError> RecordingSeal::layout_with(std::uint64_t audio_len) const {
  wav::FinishedStream finished(head_, audio_len);
  auto layout = finished.layout();
  if (!layout) return std::unexpected(FileError::from(layout.error()));
  return *layout;
}

std::expected<void, FileError> RecordingSeal::add(bytes::View audio) {
  // Only whole frames decide: a frame the piece cuts may still be completed by the next one.
  const std::uint64_t len = audio_len_ + audio.size();
  if (len / frame_size_ > 0) {
    // With 4-byte frames, 6 bytes held and 5 added make 11: the check sees 8, and the other 3 wait
    // for the next piece.
    auto layout = layout_with(len - len % frame_size_);
    if (!layout) return std::unexpected(layout.error());
    if (auto sealable = check_seal(*layout, options_); !sealable) return sealable;
  }
  // Length and digests advance together, and only once the checks pass, so both cover the same
  // bytes.
  audio_len_ = len;
  digests_.update(audio);
  return {};
}

std::expected<SealedRecording, FileError> RecordingSeal::finish() && {
  // The length is not rounded to whole frames here, unlike in add(), so a cut last frame reaches
  // the layout and seal checks.
  auto layout = layout_with(audio_len_);
  if (!layout) return std::unexpected(layout.error());
  auto pending = begin_seal(*layout, options_);
  if (!pending) return std::unexpected(pending.error());
  digests_.finish();
  assert(digests_.kept().size() == pending->audio_chunks());
  pending->record(0, digests_.kept());

  SealedRecording sealed;
  if (options_.signer != nullptr) {
    sealed.awaits_signature_ = true;
  } else {
    sealed.body_ = pending->finish();
  }
  // The header and plan are copied out before pending itself is moved below.
  sealed.header_ = pending->header();
  sealed.file_ = pending->file();
  sealed.audio_len_ = audio_len_;
  sealed.audio_at_ = audio_at();
  sealed.head_ = std::move(head_);
  if (sealed.awaits_signature_) sealed.pending_ = *std::move(pending);
  return sealed;
}

std::expected<RecordingSeal, FileError> begin_recording_seal(bytes::View head,
                                                             const SealOptions& options) {
  if (options.chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});
  RecordingSeal seal(options);
  seal.head_.assign(head.begin(), head.end());
  auto layout = seal.layout_with(0);
  if (!layout) return std::unexpected(layout.error());
  seal.frame_size_ = layout->format.frame_size();
  seal.chunk_size_ = std::uint64_t{options.chunk_frames} * seal.frame_size_;
  seal.digests_ = DigestStream(seal.chunk_size_);

  // The opening is the same whatever the audio's length but for its sizes: laid out now, for a
  // file of no audio yet, up to where the audio goes.
  auto planned = wav::plan_sealed(*layout, manifest_len(1) + authenticator_len(options.mode));
  if (!planned) return std::unexpected(FileError::from(planned.error()));
  wav::FinishedStream empty(seal.head_, 0);
  // The walk returns false on reaching the audio, so false is the expected result here.
  const bool laid_out = planned->for_each_piece(empty, [&](const wav::Piece& p) {
    if (p.kind == wav::Piece::Kind::Audio) return false;  // the opening ends here
    if (p.kind == wav::Piece::Kind::Copy) {
      return visit_copy(empty, p, [&](std::uint64_t, bytes::View b) {
        seal.opening_.insert(seal.opening_.end(), b.begin(), b.end());
        return true;
      });
    }
    seal.opening_.insert(seal.opening_.end(), p.bytes.begin(), p.bytes.end());
    return true;
  });
  assert(!laid_out);  // stopped at the audio, which a file the reader took always has
  (void)laid_out;
  return seal;
}

}  // namespace orsena::core::file
