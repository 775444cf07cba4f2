#pragma once
// The manifest: the body of the seal chunk. A 46-byte header, one digest per audio chunk, then
// the authenticator of the mode. Every integer is big-endian, unlike the RIFF file around it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "crypto/ed25519.h"
#include "crypto/mac.h"
#include "crypto/sha256.h"
#include "file/types.h"

namespace orsena::core::file {

inline constexpr std::size_t kHeaderLen = 46;
inline constexpr std::size_t kDigestLen = 32;
inline constexpr std::uint16_t kBitsPerSample = 16;

// Length of the authenticator that follows the manifest bytes: a tag, or key then signature.
[[nodiscard]] constexpr std::size_t authenticator_len(SealMode mode) noexcept {
  return mode == SealMode::Circle ? 32 : 32 + 64;
}

// Header plus digest list: the bytes the authenticator covers. At most about 32 MiB.
[[nodiscard]] constexpr std::size_t manifest_len(std::uint32_t n_chunks) noexcept {
  return kHeaderLen + kDigestLen * std::size_t{n_chunks};
}

// The longest seal chunk body that can decode: MAX_CHUNKS digests and the longer authenticator.
// A reader that does not hold the file need not read a longer body to judge it.
inline constexpr std::size_t kMaxSealBodyLen =
    manifest_len(MAX_CHUNKS) + authenticator_len(SealMode::Public);

// How much of a seal chunk body of `len` bytes a reader that does not hold the file reads to
// judge it: all of it, or for a body longer than any manifest, which can only be refused, the
// bytes that decide whether as malformed or of an unsupported version (magic, version, then too
// short for a header).
[[nodiscard]] constexpr std::uint64_t seal_body_to_judge(std::uint64_t len) noexcept {
  return len > kMaxSealBodyLen ? 6 : len;
}

// The header values a sealer chooses or reads from the file; bits per sample is always 16.
struct Header {
  SealMode mode = SealMode::Circle;
  std::uint32_t key_id = 0;
  std::uint64_t created_unix = 0;
  std::uint32_t counter = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t n_frames = 0;
  std::uint32_t chunk_frames = 0;
  std::uint32_t n_chunks = 0;

  friend constexpr bool operator==(const Header&, const Header&) = default;
};

// Writes the header and `digests` into `out`, which holds exactly manifest_len(n_chunks) bytes.
// The caller has ensured chunk_frames >= 1, n_frames >= 1, 1 <= n_chunks <= MAX_CHUNKS and
// passes exactly n_chunks digests.
void encode_manifest_into(const Header& header, std::span<const crypto::Digest> digests,
                          std::span<std::uint8_t> out) noexcept;

// A decoded seal chunk body. The views point into the body, which must outlive the manifest.
struct Manifest {
  Header header;
  std::uint16_t bits_per_sample = 0;        // as declared; the reader does not judge it
  bytes::View digest_list;                  // n_chunks digests of 32 bytes, in chunk order
  bytes::View manifest_bytes;               // header and digest list: what was tagged or signed
  crypto::Tag tag{};                        // circle mode only
  crypto::PublicKey embedded_public_key{};  // public mode only
  crypto::Signature signature{};            // public mode only

  // Digest of chunk i < n_chunks, as stored.
  [[nodiscard]] bytes::View digest(std::size_t i) const noexcept {
    return digest_list.subspan(i * kDigestLen, kDigestLen);
  }
};

// Why a body is not a manifest.
enum class ManifestRefusal : std::uint8_t {
  Malformed,
  UnsupportedVersion,
};

// Decodes a seal chunk body. The first failing check decides; nothing outside the body is read,
// and the declared chunk count is checked against the body length before anything is taken.
[[nodiscard]] std::expected<Manifest, ManifestRefusal> decode_manifest(bytes::View body);

}  // namespace orsena::core::file
