#include <algorithm>

#include "bytes/reader.h"
#include "crypto/chunk_digests.h"
#include "crypto/key_id.h"
#include "file/manifest.h"
#include "wav/wav.h"

namespace orsena::core::file {

namespace {

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, crypto::Bytes in) noexcept {
  std::ranges::copy(in.first(N), out.begin());
}

}  // namespace

std::expected<Manifest, ManifestRefusal> decode_manifest(crypto::Bytes body) {
  using enum ManifestRefusal;
  bytes::Reader r(body);

  // Magic and version come first: the version is judged before the header length, so that a
  // later version may change everything after its fifth byte.
  if (body.size() < wav::kSealId.size() + 1) return std::unexpected(Malformed);
  if (!std::ranges::equal(*r.bytes(wav::kSealId.size()), wav::kSealId)) {
    return std::unexpected(Malformed);
  }
  if (*r.u8() != 0) return std::unexpected(UnsupportedVersion);
  if (body.size() < kHeaderLen) return std::unexpected(Malformed);

  // The whole header is present from here on, so none of these reads can fail.
  const std::uint8_t mode_byte = *r.u8();
  const std::uint32_t key_id = *r.u32be();
  const std::uint64_t created_unix = *r.u64be();
  const std::uint32_t counter = *r.u32be();
  const std::uint32_t sample_rate = *r.u32be();
  const std::uint16_t channels = *r.u16be();
  const std::uint16_t bits_per_sample = *r.u16be();
  const std::uint64_t n_frames = *r.u64be();
  const std::uint32_t chunk_frames = *r.u32be();
  const std::uint32_t n_chunks = *r.u32be();

  if (mode_byte > static_cast<std::uint8_t>(SealMode::Public)) return std::unexpected(Malformed);
  const auto mode = static_cast<SealMode>(mode_byte);
  if (n_chunks > MAX_CHUNKS || chunk_frames == 0) return std::unexpected(Malformed);
  if (n_chunks == 0 || n_chunks != crypto::chunk_count(n_frames, chunk_frames)) {
    return std::unexpected(Malformed);
  }
  // Bounded by MAX_CHUNKS, so this cannot overflow; no slack either way.
  if (body.size() != std::uint64_t{manifest_len(n_chunks)} + authenticator_len(mode)) {
    return std::unexpected(Malformed);
  }

  Manifest m;
  m.header = {.mode = mode,
              .key_id = key_id,
              .created_unix = created_unix,
              .counter = counter,
              .sample_rate = sample_rate,
              .channels = channels,
              .n_frames = n_frames,
              .chunk_frames = chunk_frames,
              .n_chunks = n_chunks};
  m.bits_per_sample = bits_per_sample;
  // The length check above guarantees every cut below.
  m.digest_list = *r.bytes(kDigestLen * std::size_t{n_chunks});
  m.manifest_bytes = body.first(manifest_len(n_chunks));
  if (mode == SealMode::Circle) {
    copy_into(m.tag, *r.bytes(m.tag.size()));
  } else {
    copy_into(m.embedded_public_key, *r.bytes(m.embedded_public_key.size()));
    copy_into(m.signature, *r.bytes(m.signature.size()));
    // The embedded key is bound to the signed bytes only through key_id; check the binding
    // before any signature or trust is looked at.
    if (crypto::public_key_id(m.embedded_public_key) != key_id) return std::unexpected(Malformed);
  }
  return m;
}

}  // namespace orsena::core::file
