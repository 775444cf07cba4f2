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

std::expected<PreparedSeal, FileError> prepare_seal(crypto::Bytes wav, const SealOptions& options) {
  if (options.chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});

  PreparedSeal seal;
  auto parsed = wav::parse(wav);
  if (!parsed) return std::unexpected(FileError::from(parsed.error()));
  seal.input_ = *std::move(parsed);
  const wav::ParsedWav& in = seal.input_;

  if (in.data.size() < in.frame_size()) {
    return std::unexpected(FileError{FileErrorKind::EmptyAudio});
  }
  const std::uint64_t n_frames = in.n_frames();
  const std::uint64_t n_chunks = crypto::chunk_count(n_frames, options.chunk_frames);
  if (n_chunks > MAX_CHUNKS) return std::unexpected(FileError{FileErrorKind::TooManyChunks});

  crypto::PublicKey public_key{};
  std::uint32_t key_id = options.key_id;
  if (options.mode == SealMode::Public) {
    public_key = crypto::ed25519_public(options.key);
    key_id = crypto::public_key_id(public_key);
  }
  seal.header_ = {.mode = options.mode,
                  .key_id = key_id,
                  .created_unix = options.created_unix,
                  .counter = options.counter,
                  .sample_rate = in.sample_rate,
                  .channels = in.channels,
                  .n_frames = n_frames,
                  .chunk_frames = options.chunk_frames,
                  .n_chunks = static_cast<std::uint32_t>(n_chunks)};

  // The final size is known before any audio is hashed, so a file too large to seal is refused
  // at once rather than after a pass over all of it.
  const std::size_t manifest_size = manifest_len(seal.header_.n_chunks);
  const std::size_t body_size = manifest_size + authenticator_len(options.mode);
  auto size = wav::sealed_size(in, body_size);
  if (!size) return std::unexpected(FileError::from(size.error()));
  seal.size_ = static_cast<std::size_t>(*size);

  seal.body_.resize(body_size);
  const std::span<std::uint8_t> body(seal.body_);
  encode_manifest_into(seal.header_,
                       digests(in.data, std::uint64_t{options.chunk_frames} * in.frame_size()),
                       body.first(manifest_size));

  const crypto::Bytes manifest_bytes = body.first(manifest_size);
  bytes::Writer authenticator(body.subspan(manifest_size));
  if (options.mode == SealMode::Circle) {
    authenticator.bytes(circle_tag(options.key, manifest_bytes));
  } else {
    authenticator.bytes(public_key);
    authenticator.bytes(public_signature(options.key, manifest_bytes));
  }
  return seal;
}

std::expected<std::vector<std::uint8_t>, FileError> seal_wav(crypto::Bytes wav,
                                                             const SealOptions& options) {
  auto prepared = prepare_seal(wav, options);
  if (!prepared) return std::unexpected(prepared.error());
  std::vector<std::uint8_t> out(prepared->size());
  prepared->write_into(out);
  return out;
}

}  // namespace orsena::core::file
