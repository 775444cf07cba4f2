#include "file/seal.h"

#include "bytes/writer.h"
#include "crypto/chunk_digests.h"
#include "crypto/ed25519.h"
#include "crypto/key_id.h"
#include "file/authenticator.h"
#include "file/digests.h"

namespace orsena::core::file {

void PreparedSeal::write_into(std::span<std::uint8_t> out) const noexcept {
  wav::write_sealed_into(input_, seal_body(), out);
}

void PreparedSeal::write_in_place(std::span<std::uint8_t> file) const noexcept {
  wav::write_sealed_in_place(input_, seal_body(), file);
}

std::size_t SealPlan::seal_body_size() const noexcept {
  return manifest_len(header_.n_chunks) + authenticator_len(header_.mode);
}

std::vector<std::uint8_t> SealPlan::seal_body(std::span<const crypto::Digest> digests,
                                              const crypto::SecretKey& key) const {
  const std::size_t manifest_size = manifest_len(header_.n_chunks);
  std::vector<std::uint8_t> body(seal_body_size());
  const std::span<std::uint8_t> out(body);
  encode_manifest_into(header_, digests, out.first(manifest_size));
  const bytes::View manifest_bytes = out.first(manifest_size);
  bytes::Writer authenticator(out.subspan(manifest_size));
  if (header_.mode == SealMode::Circle) {
    authenticator.bytes(circle_tag(key, manifest_bytes));
  } else {
    authenticator.bytes(public_key_);
    authenticator.bytes(public_signature(key, manifest_bytes));
  }
  return body;
}

std::expected<SealPlan, FileError> plan_seal(const wav::Format& format,
                                             const SealOptions& options) {
  if (options.chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});
  if (format.n_frames == 0) return std::unexpected(FileError{FileErrorKind::EmptyAudio});
  const std::uint64_t n_chunks = crypto::chunk_count(format.n_frames, options.chunk_frames);
  if (n_chunks > MAX_CHUNKS) return std::unexpected(FileError{FileErrorKind::TooManyChunks});

  SealPlan plan;
  std::uint32_t key_id = options.key_id;
  if (options.mode == SealMode::Public) {
    plan.public_key_ = crypto::ed25519_public(options.key);
    key_id = crypto::public_key_id(plan.public_key_);
  }
  plan.header_ = {.mode = options.mode,
                  .key_id = key_id,
                  .created_unix = options.created_unix,
                  .counter = options.counter,
                  .sample_rate = format.sample_rate,
                  .channels = format.channels,
                  .n_frames = format.n_frames,
                  .chunk_frames = options.chunk_frames,
                  .n_chunks = static_cast<std::uint32_t>(n_chunks)};
  plan.chunk_size_ = std::uint64_t{options.chunk_frames} * format.frame_size();
  return plan;
}

std::expected<PreparedSeal, FileError> prepare_seal(bytes::View wav, const SealOptions& options) {
  // plan_seal() refuses it too, but only after the file is parsed: a chunk size of 0 is the
  // caller's mistake whatever the file holds, and is named before anything the file says.
  if (options.chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});

  PreparedSeal seal;
  auto parsed = wav::parse(wav);
  if (!parsed) return std::unexpected(FileError::from(parsed.error()));
  seal.input_ = *std::move(parsed);
  const wav::ParsedWav& in = seal.input_;

  auto plan = plan_seal({.sample_rate = in.sample_rate,
                         .channels = in.channels,
                         .bits_per_sample = in.bits_per_sample,
                         .n_frames = in.n_frames()},
                        options);
  if (!plan) return std::unexpected(plan.error());
  seal.header_ = plan->header();

  // The final size is known before any audio is hashed, so a file too large to seal is refused
  // at once rather than after a pass over all of it.
  auto size = wav::sealed_size(in, plan->seal_body_size());
  if (!size) return std::unexpected(FileError::from(size.error()));
  seal.size_ = static_cast<std::size_t>(*size);

  seal.body_ = plan->seal_body(digests(in.data, plan->chunk_size()), options.key);
  return seal;
}

std::expected<std::vector<std::uint8_t>, FileError> seal_wav(bytes::View wav,
                                                             const SealOptions& options) {
  auto prepared = prepare_seal(wav, options);
  if (!prepared) return std::unexpected(prepared.error());
  std::vector<std::uint8_t> out(prepared->size());
  prepared->write_into(out);
  return out;
}

}  // namespace orsena::core::file
