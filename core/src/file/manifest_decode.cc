#include "bytes/reader.h"
#include "crypto/chunk_digests.h"
#include "crypto/key_id.h"
#include "file/manifest.h"
#include "wav/wav.h"

namespace orsena::core::file {

std::expected<Manifest, ManifestRefusal> decode_manifest(bytes::View body) {
  using enum ManifestRefusal;
  bytes::Reader r(body);

  // Magic and version come first: the version is judged before the header length, so that a
  // later version may change everything after its fifth byte.
  wav::ChunkId magic{};
  std::uint8_t version = 0;
  if (!(r.copy(magic) && r.u8(&version))) return std::unexpected(Malformed);
  if (magic != wav::kSealId) return std::unexpected(Malformed);
  if (version != 0) return std::unexpected(UnsupportedVersion);

  // The rest of the header; any of it missing is malformed.
  std::uint8_t mode_byte = 0;
  Manifest m;
  Header& h = m.header;
  if (!(r.u8(&mode_byte) && r.u32be(&h.key_id) && r.u64be(&h.created_unix) && r.u32be(&h.counter) &&
        r.u32be(&h.sample_rate) && r.u16be(&h.channels) && r.u16be(&m.bits_per_sample) &&
        r.u64be(&h.n_frames) && r.u32be(&h.chunk_frames) && r.u32be(&h.n_chunks))) {
    return std::unexpected(Malformed);
  }

  if (mode_byte > static_cast<std::uint8_t>(SealMode::Public)) return std::unexpected(Malformed);
  h.mode = static_cast<SealMode>(mode_byte);
  if (h.n_chunks > MAX_CHUNKS || h.chunk_frames == 0) return std::unexpected(Malformed);
  if (h.n_chunks == 0 || h.n_chunks != crypto::chunk_count(h.n_frames, h.chunk_frames)) {
    return std::unexpected(Malformed);
  }
  // Exactly the digests and the authenticator of the mode follow, no slack either way. Bounded
  // by MAX_CHUNKS, so the sum cannot overflow.
  const std::size_t digests_len = kDigestLen * std::size_t{h.n_chunks};
  if (r.remaining() != digests_len + authenticator_len(h.mode)) return std::unexpected(Malformed);

  const bool cut =
      r.bytes(digests_len, &m.digest_list) &&
      (h.mode == SealMode::Circle ? r.copy(m.tag)
                                  : r.copy(m.embedded_public_key) && r.copy(m.signature));
  if (!cut || !r.empty()) return std::unexpected(Malformed);
  m.manifest_bytes = body.first(manifest_len(h.n_chunks));

  // The embedded key is bound to the signed bytes only through key_id; check the binding before
  // any signature or trust is looked at.
  if (h.mode == SealMode::Public && crypto::public_key_id(m.embedded_public_key) != h.key_id) {
    return std::unexpected(Malformed);
  }
  return m;
}

}  // namespace orsena::core::file
