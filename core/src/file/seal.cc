/*
 * Builds the seal chunk body for a WAV file and writes the sealed file. prepare_seal() parses the
 * input, has begin_seal() plan the output and fill in the header, records the audio's digests, and
 * then stores either a finished body or one whose signature is still zero. A body is the encoded
 * manifest followed by its authenticator: a circle tag, or a public key and a signature. With an
 * outside signer, to_sign() gives the message and sign() or finish_signed() closes the body.
 * Digests must all be recorded before a body is built, since the authenticator covers them.
 */
#include "file/seal.h"

#include <algorithm>
#include <stdexcept>

#include "bytes/writer.h"
#include "crypto/chunk_digests.h"
#include "crypto/ed25519.h"
#include "crypto/key_id.h"
#include "file/authenticator.h"
#include "file/digests.h"
#include "file/precondition.h"

namespace orsena::core::file {

namespace {

// A seal whose signature is still to come is never written: its zero signature would make a
// file that fails its own verification.
void must_be_signed(bool awaits_signature) {
  if (awaits_signature) broken_precondition("a seal awaiting its signature is written");
}

// The seal chunk body of a public seal, with room at its end for the signature: the manifest
// bytes, then the public key, then 64 zero bytes.
std::vector<std::uint8_t> unsigned_body(const Header& header,
                                        std::span<const crypto::Digest> digests,
                                        const crypto::PublicKey& public_key) {
  const std::size_t manifest_size = manifest_len(header.n_chunks);
  // The vector starts out all zero, and only the manifest and the public key are written over it,
  // so the signature's place stays zero without being written.
  std::vector<std::uint8_t> body(manifest_size + authenticator_len(SealMode::Public));
  const std::span<std::uint8_t> out(body);
  encode_manifest_into(header, digests, out.first(manifest_size));
  bytes::Writer authenticator(out.subspan(manifest_size));
  authenticator.bytes(public_key);
  return body;
}

// Of a body as unsigned_body() lays it out.
bytes::View manifest_of(const std::vector<std::uint8_t>& body) {
  return bytes::View(body).first(body.size() - authenticator_len(SealMode::Public));
}

// The label goes before the manifest and the authenticator is left out, so the message is the same
// whether the signature in `body` is still zero or already filled in.
std::vector<std::uint8_t> message_of(const std::vector<std::uint8_t>& body) {
  const bytes::View manifest = manifest_of(body);
  std::vector<std::uint8_t> message(kPublicLabel.size() + manifest.size());
  auto next = std::ranges::copy(kPublicLabel, message.begin()).out;
  std::ranges::copy(manifest, next);
  return message;
}

// Puts `signature` at the end of `body` once it verifies under the public key written there.
std::expected<void, FileError> close_with(std::vector<std::uint8_t>& body,
                                          const crypto::Signature& signature) {
  // Offsets are counted back from the end, because the manifest's length varies. With a manifest
  // of 100 bytes the body has 196: the key starts at 100 and the signature at 132.
  const std::size_t at = body.size() - signature.size();
  crypto::PublicKey public_key{};
  std::ranges::copy(bytes::View(body).subspan(at - public_key.size(), public_key.size()),
                    public_key.begin());
  // Checked before anything is copied, so a refused signature leaves `body` as it was and another
  // can be tried.
  if (!public_signature_valid(public_key, signature, manifest_of(body))) {
    return std::unexpected(FileError{FileErrorKind::BadSignature});
  }
  std::ranges::copy(signature, body.begin() + static_cast<std::ptrdiff_t>(at));
  return {};
}

}  // namespace

void PreparedSeal::write_into(std::span<std::uint8_t> out) const {
  must_be_signed(awaits_signature_);
  wav::write_sealed_into(input_, seal_body(), out);
}

void PreparedSeal::write_in_place(std::span<std::uint8_t> file) const {
  must_be_signed(awaits_signature_);
  wav::write_sealed_in_place(input_, seal_body(), file);
}

std::vector<std::uint8_t> PreparedSeal::to_sign() const {
  if (!awaits_signature_) broken_precondition("to_sign() of a seal that awaits no signature");
  return message_of(body_);
}

// A refusal returns before the flag is cleared, so the seal can still be signed. After a success
// the flag is down, and a second call is a broken precondition.
std::expected<void, FileError> PreparedSeal::sign(const crypto::Signature& signature) {
  if (!awaits_signature_) broken_precondition("sign() of a seal that awaits no signature");
  auto closed = close_with(body_, signature);
  if (!closed) return closed;
  awaits_signature_ = false;
  return {};
}

void PendingSeal::record(std::uint64_t first_chunk, std::span<const crypto::Digest> digests) {
  // The first test keeps the subtraction in the second from wrapping below zero. With 10 chunks, 3
  // digests from chunk 8 are refused, as 3 exceeds the 2 left; an empty range at 10 passes.
  if (first_chunk > digests_.size() || digests.size() > digests_.size() - first_chunk) {
    throw std::out_of_range("recorded digests run past the audio's chunks");
  }
  std::ranges::copy(digests, digests_.begin() + static_cast<std::ptrdiff_t>(first_chunk));
}

std::vector<std::uint8_t> PendingSeal::unsigned_body() const {
  if (key_ != nullptr) broken_precondition("a seal that has its key awaits no signature");
  // Qualified, because the member of the same name hides the free function here.
  return file::unsigned_body(header_, digests_, public_key_);
}

std::vector<std::uint8_t> PendingSeal::to_sign() const { return message_of(unsigned_body()); }

// Works on a body built afresh for each call, so a refused signature changes nothing in the
// pending seal.
std::expected<std::vector<std::uint8_t>, FileError> PendingSeal::finish_signed(
    const crypto::Signature& signature) const {
  std::vector<std::uint8_t> body = unsigned_body();
  auto closed = close_with(body, signature);
  if (!closed) return std::unexpected(closed.error());
  return body;
}

std::vector<std::uint8_t> PendingSeal::finish() const {
  if (key_ == nullptr) broken_precondition("finish() of a seal whose key is its signer's");
  const std::size_t manifest_size = manifest_len(header_.n_chunks);
  std::vector<std::uint8_t> body(manifest_size + authenticator_len(header_.mode));
  const std::span<std::uint8_t> out(body);
  // The manifest has to be encoded first: the tag or signature below is computed over these very
  // bytes, through a view of the same buffer.
  encode_manifest_into(header_, digests_, out.first(manifest_size));
  const bytes::View manifest_bytes = out.first(manifest_size);
  bytes::Writer authenticator(out.subspan(manifest_size));
  if (header_.mode == SealMode::Circle) {
    authenticator.bytes(circle_tag(*key_, manifest_bytes));
  } else {
    // Key, then signature: the same layout as unsigned_body(), which close_with() relies on to
    // find both.
    authenticator.bytes(public_key_);
    authenticator.bytes(public_signature(*key_, manifest_bytes));
  }
  return body;
}

namespace {

// Every refusal of begin_seal(), and what passing them gives: the chunk count and the plan.
struct Planned {
  std::uint32_t n_chunks = 0;
  wav::SealedFile file;
};

std::expected<Planned, FileError> plan(const wav::Layout& input, const SealOptions& options) {
  const wav::Format& format = input.format;
  // Comes before chunk_count(), which is given this value as the chunk length.
  if (options.chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});
  if (format.n_frames == 0) return std::unexpected(FileError{FileErrorKind::EmptyAudio});
  const std::uint64_t n_chunks = crypto::chunk_count(format.n_frames, options.chunk_frames);
  // Compared while still 64 bits wide, so the narrowing below cannot lose anything: 1,048,576
  // chunks pass, 1,048,577 are refused.
  if (n_chunks > MAX_CHUNKS) return std::unexpected(FileError{FileErrorKind::TooManyChunks});
  const auto chunks = static_cast<std::uint32_t>(n_chunks);

  // The final size is known before any audio is hashed, so a file too large to seal is refused
  // at once rather than after a pass over all of it.
  const std::size_t body_len = manifest_len(chunks) + authenticator_len(options.mode);
  auto planned = wav::plan_sealed(input, body_len);
  if (!planned) return std::unexpected(FileError::from(planned.error()));
  return Planned{.n_chunks = chunks, .file = *planned};
}

}  // namespace

// Runs the same plan() as begin_seal(), so the two cannot disagree on a refusal, and drops the
// result.
std::expected<void, FileError> check_seal(const wav::Layout& input, const SealOptions& options) {
  auto planned = plan(input, options);
  if (!planned) return std::unexpected(planned.error());
  return {};
}

std::expected<PendingSeal, FileError> begin_seal(const wav::Layout& input,
                                                 const SealOptions& options) {
  const wav::Format& format = input.format;
  auto planned = plan(input, options);
  if (!planned) return std::unexpected(planned.error());
  const std::uint32_t chunks = planned->n_chunks;

  PendingSeal seal;
  seal.file_ = planned->file;
  std::uint32_t key_id = options.key_id;
  if (options.signer != nullptr) {
    // Reached only once plan() has passed, so an input that is refused returns its error before
    // the mode is looked at.
    if (options.mode != SealMode::Public) broken_precondition("a signer seals in public mode");
    seal.public_key_ = *options.signer;
  } else {
    // SealOptions holds the key by reference, so this points at the caller's own key, not into
    // `options`. A null key_ is what marks a seal with an outside signer.
    seal.key_ = &options.key;
    if (options.mode == SealMode::Public) seal.public_key_ = crypto::ed25519_public(options.key);
  }
  // Must follow the choice of public key above, from which the identifier is derived;
  // options.key_id counts in circle mode only.
  if (options.mode == SealMode::Public) key_id = crypto::public_key_id(seal.public_key_);
  seal.header_ = {.mode = options.mode,
                  .key_id = key_id,
                  .created_unix = options.created_unix,
                  .counter = options.counter,
                  .sample_rate = format.sample_rate,
                  .channels = format.channels,
                  .n_frames = format.n_frames,
                  .chunk_frames = options.chunk_frames,
                  .n_chunks = chunks};
  // Widened before multiplying, as a large chunk_frames times the frame size may not fit in 32
  // bits.
  seal.chunk_size_ = std::uint64_t{options.chunk_frames} * format.frame_size();
  // Sized once here, so that record() only assigns to existing elements and threads recording
  // separate ranges never move the storage.
  seal.digests_.resize(chunks);
  return seal;
}

std::string_view seal_refusal(const FileError& e) noexcept {
  // Compares the whole error, so other refusals that come from the container keep their usual
  // message.
  if (e == FileError::from(wav::WavError::TooLarge)) {
    return "too large: its sealed file would pass 4 GiB, the most a WAV file holds (the RIFF "
           "limit)";
  }
  return message(e);
}

std::expected<PreparedSeal, FileError> prepare_seal(bytes::View wav, const SealOptions& options) {
  // begin_seal() refuses it too, but only after the file is parsed: a chunk size of 0 is the
  // caller's mistake whatever the file holds, and is named before anything the file says.
  if (options.chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});

  PreparedSeal seal;
  auto parsed = wav::parse(wav);
  if (!parsed) return std::unexpected(FileError::from(parsed.error()));
  // Moved into the seal before use, so that `in` refers to the copy write_into() will read later.
  seal.input_ = *std::move(parsed);
  const wav::ParsedWav& in = seal.input_;

  auto pending = begin_seal(in.layout, options);
  if (!pending) return std::unexpected(pending.error());
  seal.header_ = pending->header();
  seal.size_ = static_cast<std::size_t>(pending->file().size());
  // One call covers the whole audio, starting at chunk 0, and must come before either body is
  // built below.
  pending->record(0, digests(in.data, pending->chunk_size()));
  if (options.signer != nullptr) {
    seal.body_ = pending->unsigned_body();
    seal.awaits_signature_ = true;
  } else {
    // The key is used here for the last time: the prepared seal keeps the finished body and no
    // pointer to the key.
    seal.body_ = pending->finish();
  }
  return seal;
}

std::expected<std::vector<std::uint8_t>, FileError> seal_wav(bytes::View wav,
                                                             const SealOptions& options) {
  auto prepared = prepare_seal(wav, options);
  if (!prepared) return std::unexpected(prepared.error());
  std::vector<std::uint8_t> out(prepared->size());
  // With a signer the body is still unsigned at this point, and write_into() stops on that
  // precondition.
  prepared->write_into(out);
  return out;
}

}  // namespace orsena::core::file
