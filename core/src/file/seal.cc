#include "file/seal.h"

#include <algorithm>

#include "bytes/writer.h"
#include "crypto/chunk_digests.h"
#include "crypto/key_id.h"
#include "file/authenticator.h"
#include "file/digests.h"
#include "file/manifest.h"

namespace orsena::core::file {

namespace {

// Both labels have the same length, so the seal body always starts at the same offset.
static_assert(kCircleLabel.size() == kPublicLabel.size());
constexpr std::size_t kLabelLen = kCircleLabel.size();

}  // namespace

crypto::Bytes PreparedSeal::seal_body() const noexcept {
  return crypto::Bytes(buffer_).subspan(kLabelLen);
}

void PreparedSeal::write_into(std::span<std::uint8_t> out) const noexcept {
  wav::write_sealed_into(input_, seal_body(), out);
}

void PreparedSeal::write_in_place(std::span<std::uint8_t> file) const noexcept {
  wav::write_sealed_in_place(input_, seal_body(), file);
}

std::expected<PreparedSeal, FileError> prepare_seal(crypto::Bytes wav, SealMode mode,
                                                    const crypto::Key32& key, std::uint32_t key_id,
                                                    std::uint64_t created_unix,
                                                    std::uint32_t counter,
                                                    std::uint32_t chunk_frames) {
  if (chunk_frames == 0) return std::unexpected(FileError{FileErrorKind::ZeroChunkFrames});

  PreparedSeal seal;
  auto parsed = wav::parse(wav);
  if (!parsed) return std::unexpected(FileError::from(parsed.error()));
  seal.input_ = *std::move(parsed);
  const wav::ParsedWav& in = seal.input_;

  if (in.data.size() < in.frame_size()) {
    return std::unexpected(FileError{FileErrorKind::EmptyAudio});
  }
  const std::uint64_t n_frames = in.n_frames();
  const std::uint64_t n_chunks = crypto::chunk_count(n_frames, chunk_frames);
  if (n_chunks > MAX_CHUNKS) return std::unexpected(FileError{FileErrorKind::TooManyChunks});

  crypto::PublicKey public_key{};
  if (mode == SealMode::Public) {
    public_key = crypto::ed25519_public(key);
    key_id = crypto::public_key_id(public_key);
  }
  const Header header{.mode = mode,
                      .key_id = key_id,
                      .created_unix = created_unix,
                      .counter = counter,
                      .sample_rate = in.sample_rate,
                      .channels = in.channels,
                      .n_frames = n_frames,
                      .chunk_frames = chunk_frames,
                      .n_chunks = static_cast<std::uint32_t>(n_chunks)};

  const std::size_t manifest_size = manifest_len(header.n_chunks);
  {
    const std::vector<crypto::Digest> chunk_digests =
        digests(in.data, std::uint64_t{chunk_frames} * in.frame_size());
    seal.buffer_.resize(kLabelLen + manifest_size + authenticator_len(mode));
    const std::span<std::uint8_t> buffer(seal.buffer_);
    std::ranges::copy(mode == SealMode::Circle ? kCircleLabel : kPublicLabel, buffer.begin());
    encode_manifest_into(header, chunk_digests, buffer.subspan(kLabelLen, manifest_size));
  }

  const std::span<std::uint8_t> buffer(seal.buffer_);
  const crypto::Bytes manifest_bytes = buffer.subspan(kLabelLen, manifest_size);
  bytes::Writer authenticator(buffer.subspan(kLabelLen + manifest_size));
  if (mode == SealMode::Circle) {
    authenticator.bytes(circle_tag(key, manifest_bytes));
  } else {
    authenticator.bytes(public_key);
    authenticator.bytes(crypto::ed25519_sign(key, buffer.first(kLabelLen + manifest_size)));
  }

  auto size = wav::sealed_size(in, seal.seal_body().size());
  if (!size) return std::unexpected(FileError::from(size.error()));
  seal.size_ = static_cast<std::size_t>(*size);
  return seal;
}

std::expected<std::vector<std::uint8_t>, FileError> seal_wav(
    crypto::Bytes wav, SealMode mode, const crypto::Key32& key, std::uint32_t key_id,
    std::uint64_t created_unix, std::uint32_t counter, std::uint32_t chunk_frames) {
  std::vector<std::uint8_t> out;
  auto written = seal_wav_into(wav, mode, key, key_id, created_unix, counter, chunk_frames,
                               [&out](std::size_t size) {
                                 out.resize(size);
                                 return std::span<std::uint8_t>(out);
                               });
  if (!written) return std::unexpected(written.error());
  return out;
}

}  // namespace orsena::core::file
