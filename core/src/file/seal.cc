/*
 * Seals a WAV in steps arranged around the hashing of its audio. plan() makes the refusals and
 * lays out the output, begin_seal() turns that into a PendingSeal with a complete header and a
 * slot for each digest, record() fills the slots, and finish() encodes and authenticates them.
 * prepare_seal() runs these steps over a file held in memory, and seal_wav() adds the writing.
 * finish() belongs after the last record(), as it authenticates whatever the slots then hold.
 */
#include "file/seal.h"

#include <stdexcept>

#include "bytes/writer.h"
#include "crypto/chunk_digests.h"
#include "crypto/ed25519.h"
#include "crypto/key_id.h"
#include "file/authenticator.h"
#include "file/digests.h"

namespace orsena::core::file {

void PreparedSeal::write_into(std::span<std::uint8_t> out) const {
  wav::write_sealed_into(input_, seal_body(), out);
}

void PreparedSeal::write_in_place(std::span<std::uint8_t> file) const {
  wav::write_sealed_in_place(input_, seal_body(), file);
}

void PendingSeal::record(std::uint64_t first_chunk, std::span<const crypto::Digest> digests) {
  // Subtracting only once first_chunk is known to be in range keeps the test from wrapping. With
  // 10 chunks, 3 digests from chunk 8 throw, as 3 > 2.
  if (first_chunk > digests_.size() || digests.size() > digests_.size() - first_chunk) {
    throw std::out_of_range("recorded digests run past the audio's chunks");
  }
  // The list is never resized here, so threads recording disjoint ranges write different elements.
  std::ranges::copy(digests, digests_.begin() + static_cast<std::ptrdiff_t>(first_chunk));
}

std::vector<std::uint8_t> PendingSeal::finish() const {
  // Three chunks in public mode make 46 + 3 * 32 = 142 manifest bytes and a body of 142 + 96 =
  // 238.
  const std::size_t manifest_size = manifest_len(header_.n_chunks);
  std::vector<std::uint8_t> body(manifest_size + authenticator_len(header_.mode));
  const std::span<std::uint8_t> out(body);
  encode_manifest_into(header_, digests_, out.first(manifest_size));
  const bytes::View manifest_bytes = out.first(manifest_size);
  bytes::Writer authenticator(out.subspan(manifest_size));
  if (header_.mode == SealMode::Circle) {
    authenticator.bytes(circle_tag(*key_, manifest_bytes));
  } else {
    // Key before signature, the order in which decode_manifest() takes them.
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
  if (options.chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});
  if (format.n_frames == 0) return std::unexpected(FileError{FileErrorKind::EmptyAudio});
  const std::uint64_t n_chunks = crypto::chunk_count(format.n_frames, options.chunk_frames);
  if (n_chunks > MAX_CHUNKS) return std::unexpected(FileError{FileErrorKind::TooManyChunks});
  // The cast loses nothing, as counts above MAX_CHUNKS have just been refused.
  const auto chunks = static_cast<std::uint32_t>(n_chunks);

  // The final size is known before any audio is hashed, so a file too large to seal is refused
  // at once rather than after a pass over all of it.
  const std::size_t body_len = manifest_len(chunks) + authenticator_len(options.mode);
  auto planned = wav::plan_sealed(input, body_len);
  if (!planned) return std::unexpected(FileError::from(planned.error()));
  return Planned{.n_chunks = chunks, .file = *planned};
}

}  // namespace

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
  // Only the address is kept; finish() reads the key through it.
  seal.key_ = &options.key;
  std::uint32_t key_id = options.key_id;
  if (options.mode == SealMode::Public) {
    seal.public_key_ = crypto::ed25519_public(options.key);
    // The caller's key_id is ignored in public mode: decode_manifest() refuses a manifest whose
    // key_id does not match its embedded key.
    key_id = crypto::public_key_id(seal.public_key_);
  }
  seal.header_ = {.mode = options.mode,
                  .key_id = key_id,
                  .created_unix = options.created_unix,
                  .counter = options.counter,
                  .sample_rate = format.sample_rate,
                  .channels = format.channels,
                  .n_frames = format.n_frames,
                  .chunk_frames = options.chunk_frames,
                  .n_chunks = chunks};
  seal.chunk_size_ = std::uint64_t{options.chunk_frames} * format.frame_size();
  // Sized now so that record() can fill the slots in any order; audio_chunks() reports this size.
  seal.digests_.resize(chunks);
  return seal;
}

std::string_view seal_refusal(const FileError& e) noexcept {
  // The comparison covers both kind and wav, so every other error falls through to message().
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
  seal.input_ = *std::move(parsed);
  // Refers to the copy inside the seal, since parsed has been moved from.
  const wav::ParsedWav& in = seal.input_;

  auto pending = begin_seal(in.layout, options);
  if (!pending) return std::unexpected(pending.error());
  seal.header_ = pending->header();
  seal.size_ = static_cast<std::size_t>(pending->file().size());
  // One call covers every chunk, from chunk 0 on, so finish() may follow directly.
  pending->record(0, digests(in.data, pending->chunk_size()));
  seal.body_ = pending->finish();
  return seal;
}

std::expected<std::vector<std::uint8_t>, FileError> seal_wav(bytes::View wav,
                                                             const SealOptions& options) {
  auto prepared = prepare_seal(wav, options);
  if (!prepared) return std::unexpected(prepared.error());
  // write_into() needs a buffer of exactly the planned size.
  std::vector<std::uint8_t> out(prepared->size());
  prepared->write_into(out);
  return out;
}

}  // namespace orsena::core::file
