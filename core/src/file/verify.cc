#include "file/verify.h"

#include <algorithm>
#include <memory>
#include <utility>
#if !ORSENA_NO_UNWINDING
#include <future>
#include <system_error>
#endif

#include "crypto/chunk_digests.h"
#include "file/authenticator.h"
#include "file/digests.h"
#include "file/excerpt.h"
#include "file/precondition.h"
#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::file {

namespace {

void conclude(Report& report, SealCheck check, Reason reason) noexcept {
  report.check = check;
  report.reason = reason;
}

// The frame count is compared too, so audio that is one frame longer or shorter is settled here,
// without digesting anything.
bool format_agrees(const Manifest& m, const wav::Format& file) noexcept {
  return m.header.sample_rate == file.sample_rate && m.header.channels == file.channels &&
         m.bits_per_sample == file.bits_per_sample && m.header.n_frames == file.n_frames;
}

// Manifests from this length on have their authenticator checked beside the audio under
// AuthenticatorCheck::BesideLarge: a thread costs some tens of microseconds, the HMAC of 1 MiB
// about half a millisecond, the Ed25519 check about one.
constexpr std::size_t kBesideFrom = std::size_t{1} << 20;

}  // namespace

// A thread's failure to start is an exception, to be caught: where nothing can unwind (the
// WebAssembly build, which has no threads either) the authenticator is always checked before.
#if !ORSENA_NO_UNWINDING
// Shared, so that a copy of the pending verification may settle it too. The last reference
// waits for the thread, so the manifest it reads outlives it.
struct PendingVerification::BesideCheck {
  std::shared_future<bool> genuine;
};
#endif

// What begin_verify() and begin_verify_excerpt() decide first, alike: the manifest decoded into
// `v`, what it declares in the report, and its authenticator under the verifier's keys, checked
// now or started beside the audio as `when` says (settle() concludes on it then). False when
// that concludes the report.
bool PendingVerification::authenticate(bytes::View seal_body, const TrustedKeys& trust,
                                       AuthenticatorCheck when) {
  PendingVerification& v = *this;
  Report& report = v.report_;
  auto decoded = decode_manifest(seal_body);
  if (!decoded) {
    conclude(report, SealCheck::Invalid,
             decoded.error() == ManifestRefusal::UnsupportedVersion ? Reason::UnsupportedVersion
                                                                    : Reason::Malformed);
    return false;
  }
  const Manifest& m = v.manifest_.emplace(*std::move(decoded));
  report.mode = m.header.mode;
  report.key_id = m.header.key_id;
  report.created_unix = m.header.created_unix;
  report.counter = m.header.counter;
  report.chunk_frames = m.header.chunk_frames;
  report.n_chunks = m.header.n_chunks;

  // The authenticator decides before anything else about the audio is looked at: if it is
  // checked beside the audio, whatever the audio showed is discarded when it fails.
  const bool large = m.manifest_bytes.size() >= kBesideFrom;
  const bool beside = when == AuthenticatorCheck::BesideAlways ||
                      (when == AuthenticatorCheck::BesideLarge && large);
  const bool by_caller =
      v.digests_to_come_ || (when == AuthenticatorCheck::ByCallerLarge && large);
  const auto check = [&](auto genuine) {
    // Shared, so that it is still whole here if no thread can be had, and so that the caller's
    // check may be copied with the pending verification.
    auto shared = std::make_shared<decltype(genuine)>(std::move(genuine));
    if (by_caller) {
      v.deferred_ = [shared] { return (*shared)(); };
      return true;
    }
#if !ORSENA_NO_UNWINDING
    if (beside) {
      try {
        v.beside_ = std::make_shared<BesideCheck>(
            BesideCheck{std::async(std::launch::async, [shared] { return (*shared)(); }).share()});
        return true;
      } catch (const std::system_error&) {
        // No thread to be had: checked here and now instead.
      }
    }
#else
    static_cast<void>(beside);
#endif
    if ((*shared)()) return true;
    conclude(report, SealCheck::Invalid, v.if_forged_);
    return false;
  };
  bool trusted = false;
  if (m.header.mode == SealMode::Public) {
    report.embedded_public_key = m.embedded_public_key;
    // Public keys are not secret: a plain comparison serves.
    trusted = std::ranges::find(trust.pinned_public_keys, m.embedded_public_key) !=
              trust.pinned_public_keys.end();
    // Verified under the embedded key only; the pinned keys decide trust, never genuineness.
    v.if_forged_ = Reason::BadSignature;
    if (!check([key = m.embedded_public_key, signature = m.signature, bytes = m.manifest_bytes] {
          return public_signature_valid(key, signature, bytes);
        })) {
      return false;
    }
  } else {
    // Several keys may share an identifier (it selects, it proves nothing), so each of them with
    // the manifest's is tried. They are borrowed for this call only: a check that runs on
    // after it takes copies, which wipe themselves.
    std::vector<crypto::SecretKey> keys;
    for (const CircleKey& k : trust.circle_keys) {
      if (k.key_id == m.header.key_id) keys.emplace_back(k.key.bytes());
    }
    if (keys.empty()) {
      conclude(report, SealCheck::UnknownKey, Reason::UntrustedKey);
      return false;
    }
    v.if_forged_ = Reason::BadAuthenticator;
    if (!check([keys = std::move(keys), bytes = m.manifest_bytes, tag = m.tag] {
          return std::ranges::any_of(keys, [&](const crypto::SecretKey& k) {
            return circle_tag_matches(k, bytes, tag);
          });
        })) {
      return false;
    }
    trusted = true;
  }
  v.trusted_ = trusted;
  if (!v.beside_ && !v.deferred_) {
    report.authenticator_valid = true;
    report.authenticated = trusted;
  }
  return true;
}

void PendingVerification::check_authenticator() {
  if (digests_to_come_) {
    broken_precondition("file::PendingVerification: authenticator checked before the digests");
  }
  if (!deferred_) return;
  genuine_ = deferred_();
  deferred_ = nullptr;
}

bool PendingVerification::settle() {
  bool genuine = false;
  if (beside_) {
#if !ORSENA_NO_UNWINDING
    genuine = beside_->genuine.get();
#endif
    beside_.reset();
  } else if (deferred_ || genuine_) {
    check_authenticator();
    genuine = *genuine_;
    genuine_.reset();
  } else {
    return true;
  }
  if (!genuine) {
    conclude(report_, SealCheck::Invalid, if_forged_);
    needs_audio_ = false;
    return false;
  }
  report_.authenticator_valid = true;
  report_.authenticated = trusted_;
  return true;
}

// A genuine seal of audio in another format: changed, if the seal is trusted.
void PendingVerification::judge_format_changed() noexcept {
  if (trusted_) {
    conclude(report_, SealCheck::Invalid, Reason::FormatChanged);
  } else {
    conclude(report_, SealCheck::UnknownKey, Reason::UntrustedKey);
  }
}

// The audio of `format` is to be compared with the manifest's digests from `first_chunk` on,
// `n_chunks` of them, unless its format is not the one sealed for them.
void PendingVerification::expect_audio(const wav::Format& format, bool agrees,
                                       std::uint32_t first_chunk, std::uint32_t n_chunks) {
  PendingVerification& v = *this;
  if (!agrees) {
    judge_format_changed();
    return;
  }
  v.needs_audio_ = true;
  v.first_chunk_ = first_chunk;
  v.sealed_chunks_ = n_chunks;
  v.chunk_size_ = std::uint64_t{v.manifest_->header.chunk_frames} * format.frame_size();
  v.audio_chunks_ = crypto::chunk_count(format.n_frames * format.frame_size(), v.chunk_size_);
  v.differs_.assign(static_cast<std::size_t>(v.audio_chunks_), 0);
}

namespace {

// What a report says of the file's audio, whatever its seal shows.
void describe_format(Report& report, const wav::Format& format) {
  report.sample_rate = format.sample_rate;
  report.channels = format.channels;
  report.n_frames = format.n_frames;
}

}  // namespace

PendingVerification PendingVerification::begin(const wav::Format& format, bytes::View seal_body,
                                               const TrustedKeys& trust, AuthenticatorCheck when,
                                               bool digests_to_come) {
  PendingVerification v;
  v.digests_to_come_ = digests_to_come;
  describe_format(v.report_, format);
  if (!v.authenticate(seal_body, trust, when)) return v;
  const Manifest& m = *v.manifest_;
  const bool agrees = format_agrees(m, format);
  // A format that changed is judged by the authenticator's finding: wait for it, or, while the
  // digests it covers are still to come, leave the judgement to finish().
  if (!agrees && v.digests_to_come_) {
    v.format_changed_ = true;
    return v;
  }
  if (!agrees && !v.settle()) return v;
  v.expect_audio(format, agrees, 0, m.header.n_chunks);
  return v;
}

PendingVerification begin_verify(const wav::Format& format, std::optional<bytes::View> seal_body,
                                 const TrustedKeys& trust, AuthenticatorCheck when) {
  if (!seal_body) {
    PendingVerification v;
    describe_format(v.report_, format);
    conclude(v.report_, SealCheck::Absent, Reason::NoManifest);
    return v;
  }
  return PendingVerification::begin(format, *seal_body, trust, when, false);
}

PendingVerification begin_verify_digests_to_come(const wav::Format& format,
                                                 bytes::View seal_body, const TrustedKeys& trust) {
  if (seal_body.size() < kHeaderLen + authenticator_len(SealMode::Public)) {
    broken_precondition("file::begin_verify_digests_to_come: a body too short to read apart");
  }
  return PendingVerification::begin(format, seal_body, trust, AuthenticatorCheck::ByCallerLarge,
                                    true);
}

PendingVerification begin_verify_excerpt(const wav::Format& format,
                                         const std::expected<Excerpt, ExcerptError>& proof,
                                         const TrustedKeys& trust, AuthenticatorCheck when) {
  PendingVerification v;
  Report& report = v.report_;
  describe_format(report, format);

  if (!proof) {
    conclude(report, SealCheck::Invalid,
             proof.error() == ExcerptError::UnsupportedVersion ? Reason::UnsupportedVersion
                                                               : Reason::Malformed);
    return v;
  }
  // A proof that names chunks its seal does not have is malformed as a whole: judged before the
  // seal, so that the report declares nothing of it, as for any malformed seal.
  if (auto named = decode_manifest(proof->seal_body);
      named && !stretch_of(named->header, proof->first_chunk, proof->n_chunks)) {
    conclude(report, SealCheck::Invalid, Reason::Malformed);
    return v;
  }
  const bool genuine = v.authenticate(proof->seal_body, trust, when);
  // The excerpt's own chunks, numbered from 0 as its audio is, whatever the seal's check found.
  if (report.n_chunks) report.n_chunks = proof->n_chunks;
  if (!genuine) return v;
  const Manifest& m = *v.manifest_;
  const auto stretch = stretch_of(m.header, proof->first_chunk, proof->n_chunks);
  const bool agrees = m.header.sample_rate == format.sample_rate &&
                      m.header.channels == format.channels &&
                      m.bits_per_sample == format.bits_per_sample &&
                      stretch->to_frame - stretch->from_frame == format.n_frames;
  if (!agrees && !v.settle()) return v;
  v.expect_audio(format, agrees, proof->first_chunk, proof->n_chunks);
  return v;
}

void PendingVerification::record(std::uint64_t first_chunk,
                                 std::span<const crypto::Digest> recomputed) {
  if (digests_to_come_) {
    broken_precondition("file::PendingVerification: digests recorded before the seal's");
  }
  if (first_chunk > audio_chunks_ || recomputed.size() > audio_chunks_ - first_chunk) {
    broken_precondition("file::PendingVerification: chunk range past the end of the audio");
  }
  const Manifest& m = *manifest_;
  for (std::size_t j = 0; j < recomputed.size(); ++j) {
    const std::uint64_t i = first_chunk + j;
    // Only the chunks both lists have are compared; a count that differs already shows in
    // content_matches.
    if (i >= sealed_chunks_) break;
    // Digests are not secret: a plain comparison serves.
    differs_[static_cast<std::size_t>(i)] =
        std::ranges::equal(recomputed[j], m.digest(static_cast<std::size_t>(first_chunk_ + i)))
            ? 0
            : 1;
  }
}

Report PendingVerification::finish() && {
  if (digests_to_come_) {
    broken_precondition("file::PendingVerification: finished before the seal's digests came");
  }
  // Digests recorded under an authenticator that turns out bad are never looked at.
  if (!settle()) return std::move(report_);
  if (format_changed_) {
    judge_format_changed();
    return std::move(report_);
  }
  if (!needs_audio_) return std::move(report_);
  for (std::size_t i = 0; i < differs_.size(); ++i) {
    if (differs_[i] != 0) report_.modified_chunks.push_back(static_cast<std::uint32_t>(i));
  }
  report_.content_matches = report_.modified_chunks.empty() && audio_chunks_ == sealed_chunks_;
  if (!trusted_) {
    conclude(report_, SealCheck::UnknownKey, Reason::UntrustedKey);
  } else if (report_.content_matches) {
    conclude(report_, SealCheck::Valid, Reason::None);
  } else {
    conclude(report_, SealCheck::Invalid, Reason::Modified);
  }
  return std::move(report_);
}

namespace {

// The report once the audio at `audio` of `wav` is digested into it, as the pending verification
// asks.
Report finished(PendingVerification pending, bytes::View wav, const wav::Extent& audio) {
  if (pending.needs_audio()) {
    const bytes::View data = wav.subspan(static_cast<std::size_t>(audio.offset),
                                         static_cast<std::size_t>(audio.len));
    std::vector<crypto::Digest> recomputed(static_cast<std::size_t>(pending.audio_chunks()));
    crypto::chunk_digests(data, pending.chunk_size(), pending.first_index(), recomputed);
    pending.record(0, recomputed);
  }
  return std::move(pending).finish();
}

}  // namespace

std::expected<Report, FileError> verify_wav_with_seal(bytes::View wav, bytes::View seal_body,
                                                      const TrustedKeys& trust) {
  wav::MemorySource source(wav);
  auto layout = wav::parse_layout(source, wav::Headers::Extensible);
  if (!layout) return std::unexpected(FileError::from(layout.error()));
  return finished(begin_verify(layout->format, seal_body, trust, AuthenticatorCheck::Before), wav,
                  layout->data);
}

std::expected<std::optional<Report>, FileError> verify_excerpt_wav(bytes::View wav,
                                                                   const TrustedKeys& trust,
                                                                   ExcerptPlace* place) {
  wav::MemorySource source(wav);
  auto layout = wav::parse_layout(source);
  if (!layout) return std::unexpected(FileError::from(layout.error()));
  FoundExcerpt found;
  if (layout->seal || !find_excerpt(source, &found) || !found.chunk) return std::nullopt;
  // Several proofs, or one longer than any, are malformed unread, as a reader that does not hold
  // the file judges them (verify_step, the tool).
  const auto proof =
      found.several || found.chunk->len > kMaxExcerptBodyLen
          ? std::expected<Excerpt, ExcerptError>(std::unexpected(ExcerptError::Malformed))
          : read_excerpt(wav.subspan(static_cast<std::size_t>(found.chunk->offset),
                                     static_cast<std::size_t>(found.chunk->len)));
  if (place != nullptr) *place = place_of(proof);
  return finished(
      begin_verify_excerpt(layout->format, proof, trust, AuthenticatorCheck::Before), wav,
      layout->data);
}

std::expected<Report, FileError> verify_wav(bytes::View wav, const TrustedKeys& trust) {
  auto parsed = wav::parse(wav);
  if (!parsed) return std::unexpected(FileError::from(parsed.error()));
  const wav::ParsedWav& file = *parsed;
  PendingVerification pending =
      begin_verify(file.format(), file.seal, trust, AuthenticatorCheck::Before);
  if (pending.needs_audio()) {
    const std::vector<crypto::Digest> recomputed = digests(file.data, pending.chunk_size());
    pending.record(0, recomputed);
  }
  return std::move(pending).finish();
}

}  // namespace orsena::core::file
