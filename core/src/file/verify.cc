#include "file/verify.h"

#include <algorithm>

#include "file/authenticator.h"
#include "file/digests.h"
#include "file/manifest.h"
#include "wav/wav.h"

namespace orsena::core::file {

namespace {

void conclude(Report& report, SealCheck check, Reason reason) noexcept {
  report.check = check;
  report.reason = reason;
}

bool format_agrees(const Manifest& m, const wav::ParsedWav& file) noexcept {
  return m.header.sample_rate == file.sample_rate && m.header.channels == file.channels &&
         m.bits_per_sample == file.bits_per_sample && m.header.n_frames == file.n_frames();
}

// Indexes whose recomputed digest differs from the stored one, ascending, over the shorter list.
std::vector<std::uint32_t> modified_chunks(const Manifest& m,
                                           const std::vector<crypto::Digest>& recomputed) {
  std::vector<std::uint32_t> out;
  const std::size_t n = std::min<std::size_t>(recomputed.size(), m.header.n_chunks);
  for (std::size_t i = 0; i < n; ++i) {
    // Digests are not secret: a plain comparison serves.
    if (!std::ranges::equal(recomputed[i], m.digest(i)))
      out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

// Whether some circle key with the manifest's identifier made its tag. Several keys may share an
// identifier (it selects, it proves nothing), so each of them is tried.
enum class CircleFinding : std::uint8_t { NoKeyWithId, Genuine, Forged };

CircleFinding check_circle(const Manifest& m, std::span<const CircleKey> keys) noexcept {
  CircleFinding finding = CircleFinding::NoKeyWithId;
  for (const CircleKey& k : keys) {
    if (k.key_id != m.header.key_id) continue;
    if (circle_tag_matches(k.key, m.manifest_bytes, m.tag)) return CircleFinding::Genuine;
    finding = CircleFinding::Forged;
  }
  return finding;
}

}  // namespace

std::expected<Report, FileError> verify_wav(crypto::Bytes wav, const TrustedKeys& trust) {
  auto parsed = wav::parse(wav);
  if (!parsed) return std::unexpected(FileError::from(parsed.error()));
  const wav::ParsedWav& file = *parsed;

  Report report;
  report.sample_rate = file.sample_rate;
  report.channels = file.channels;
  report.n_frames = file.n_frames();

  if (!file.seal) {
    conclude(report, SealCheck::Absent, Reason::NoManifest);
    return report;
  }

  auto decoded = decode_manifest(*file.seal);
  if (!decoded) {
    conclude(report, SealCheck::Invalid,
             decoded.error() == ManifestRefusal::UnsupportedVersion ? Reason::UnsupportedVersion
                                                                    : Reason::Malformed);
    return report;
  }
  const Manifest& m = *decoded;
  report.mode = m.header.mode;
  report.key_id = m.header.key_id;
  report.created_unix = m.header.created_unix;
  report.counter = m.header.counter;
  report.chunk_frames = m.header.chunk_frames;
  report.n_chunks = m.header.n_chunks;

  // The authenticator decides before anything else about the audio is looked at.
  bool trusted = false;
  if (m.header.mode == SealMode::Public) {
    report.embedded_public_key = m.embedded_public_key;
    // Verified under the embedded key only; the pinned key decides trust, never genuineness.
    if (!public_signature_valid(m.embedded_public_key, m.signature, m.manifest_bytes)) {
      conclude(report, SealCheck::Invalid, Reason::BadSignature);
      return report;
    }
    // Public keys are not secret: a plain comparison serves.
    trusted = std::ranges::find(trust.pinned_public_keys, m.embedded_public_key) !=
              trust.pinned_public_keys.end();
  } else {
    switch (check_circle(m, trust.circle_keys)) {
      case CircleFinding::NoKeyWithId:
        conclude(report, SealCheck::UnknownKey, Reason::UntrustedKey);
        return report;
      case CircleFinding::Forged:
        conclude(report, SealCheck::Invalid, Reason::BadAuthenticator);
        return report;
      case CircleFinding::Genuine:
        trusted = true;
        break;
    }
  }
  report.authenticator_valid = true;
  report.authenticated = trusted;

  if (!format_agrees(m, file)) {
    if (trusted) {
      conclude(report, SealCheck::Invalid, Reason::FormatChanged);
    } else {
      conclude(report, SealCheck::UnknownKey, Reason::UntrustedKey);
    }
    return report;
  }

  const std::vector<crypto::Digest> recomputed =
      digests(file.data, std::uint64_t{m.header.chunk_frames} * file.frame_size());
  report.modified_chunks = modified_chunks(m, recomputed);
  report.content_matches = report.modified_chunks.empty() && recomputed.size() == m.header.n_chunks;

  if (!trusted) {
    conclude(report, SealCheck::UnknownKey, Reason::UntrustedKey);
  } else if (report.content_matches) {
    conclude(report, SealCheck::Valid, Reason::None);
  } else {
    conclude(report, SealCheck::Invalid, Reason::Modified);
  }
  return report;
}

}  // namespace orsena::core::file
