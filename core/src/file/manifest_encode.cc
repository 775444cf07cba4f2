/*
 * Serializes the header and digests in one pass, in the field order that decode_manifest() reads
 * back. The authenticator is left to PendingSeal::finish(), which computes it over these bytes and
 * places it after them.
 */
#include "bytes/writer.h"
#include "file/manifest.h"
#include "wav/wav.h"

namespace orsena::core::file {

void encode_manifest_into(const Header& header, std::span<const crypto::Digest> digests,
                          std::span<std::uint8_t> out) noexcept {
  bytes::Writer w(out);
  w.bytes(wav::kSealId);
  w.u8(0);  // version
  w.u8(static_cast<std::uint8_t>(header.mode));
  w.u32be(header.key_id);
  w.u64be(header.created_unix);
  w.u32be(header.counter);
  w.u32be(header.sample_rate);
  w.u16be(header.channels);
  w.u16be(kBitsPerSample);
  w.u64be(header.n_frames);
  w.u32be(header.chunk_frames);
  w.u32be(header.n_chunks);
  for (const crypto::Digest& d : digests) w.bytes(d);
}

}  // namespace orsena::core::file
