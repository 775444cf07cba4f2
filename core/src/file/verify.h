#pragma once
// Verification: find the seal, decode it, check its authenticator under the verifier's keys,
// then compare the format and the audio, chunk by chunk.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"
#include "crypto/sha256.h"
#include "file/error.h"
#include "file/excerpt.h"
#include "file/manifest.h"
#include "file/report.h"
#include "wav/format.h"

namespace orsena::core::file {

// A circle the verifier belongs to: its secret, and the identifier its manifests carry.
struct CircleKey {
  crypto::SecretKey key;
  std::uint32_t key_id = 0;
};

// The keys the verifier trusts, borrowed for the call. A circle key is tried only on a circle
// manifest that declares its identifier; a public-mode seal is trusted when its embedded key is
// one of the pinned keys.
struct TrustedKeys {
  std::span<const CircleKey> circle_keys;
  std::span<const crypto::PublicKey> pinned_public_keys;
};

// Fails only when the container refuses the file (FileErrorKind::Wav); every finding about the
// seal is in the report. The audio is digested in place, never copied. Like the two below, it
// starts no thread (the C interface promises none): the authenticator is checked first.
[[nodiscard]] std::expected<Report, FileError> verify_wav(bytes::View wav,
                                                          const TrustedKeys& trust);

// verify_wav() against a seal kept apart (a detached seal's body, read_detached()), in place of
// any seal chunk the file carries; the audio may be 16-bit PCM under the extensible header, as
// the seal is of the audio, whatever header holds it.
[[nodiscard]] std::expected<Report, FileError> verify_wav_with_seal(bytes::View wav,
                                                                    bytes::View seal_body,
                                                                    const TrustedKeys& trust);

// verify_wav() of an excerpt (excerpt.h): nothing when the file is none, as it has a seal chunk
// or no excerpt chunk, and verify_wav() is what judges it. `place`, when given, is set to where
// the excerpt's proof places it.
[[nodiscard]] std::expected<std::optional<Report>, FileError> verify_excerpt_wav(
    bytes::View wav, const TrustedKeys& trust, ExcerptPlace* place = nullptr);

// When the authenticator over the manifest is checked: before begin_verify() returns, or on a
// thread of its own while the caller digests the audio (HMAC or Ed25519 over a manifest of
// 536,871 digests takes 8 to 20 ms, serial, beside audio that many cores hash in 40). The
// report is the same either way: audio digested while a tag turns out bad is discarded by
// finish(). Where threads cannot be made, always before. The one-call verifications above
// always check before.
//
// Or by the caller, on a thread of its choosing, once it calls check_authenticator(): the
// engine does that on one of the threads that hash the audio, which then goes on to hash, so
// that the check costs no thread of its own beside as many as there are cores.
enum class AuthenticatorCheck : std::uint8_t {
  Before,         // needs_audio() is then exactly whether the audio decides anything
  BesideLarge,    // beside the audio when the manifest is large enough to be worth a thread
  BesideAlways,   // beside the audio whenever it has to be digested (for tests)
  ByCallerLarge,  // by the caller when the manifest is as large as BesideLarge wants, else before
};

// Verification in two steps, for a client that reads the audio in pieces or on several threads
// instead of holding the file: begin_verify() decides everything that comes before the audio,
// the client digests the audio's chunks (file::digests_into, file::DigestStream) and records
// them, and finish() gives the same report as verify_wav.
class PendingVerification {
 public:
  // Whether the audio must still be digested; when false, finish() needs nothing more. While the
  // authenticator is checked beside the audio or left to the caller (AuthenticatorCheck), true
  // even if it turns out bad, and finish() then discards the digests.
  [[nodiscard]] bool needs_audio() const noexcept { return needs_audio_; }
  // Bytes per chunk, and how many chunks the audio as it stands has: the digests to record.
  [[nodiscard]] std::uint64_t chunk_size() const noexcept { return chunk_size_; }
  [[nodiscard]] std::uint64_t audio_chunks() const noexcept { return audio_chunks_; }
  // The index the audio's first chunk takes in its digests (crypto::chunk_digests, DigestStream):
  // 0 for a whole recording; for an excerpt, the chunk of the original it starts with.
  [[nodiscard]] std::uint32_t first_index() const noexcept { return first_chunk_; }
  // Takes the recomputed digests of chunks first_chunk, first_chunk + 1, ... Ranges that do not
  // overlap may be recorded from several threads at once. A range past audio_chunks() is a
  // caller's bug and throws std::out_of_range.
  void record(std::uint64_t first_chunk, std::span<const crypto::Digest> recomputed);
  // Checks the authenticator left to the caller (AuthenticatorCheck::ByCallerLarge, or a digest
  // list that was still to come); nothing when there is none or it is done. It may run on one
  // thread while others record(); finish() does it if the caller has not.
  void check_authenticator();
  // Whether check_authenticator() has something to check.
  [[nodiscard]] bool authenticator_left() const noexcept { return static_cast<bool>(deferred_); }
  // The rest of a seal body that begin_verify_digests_to_come() had only the head and the
  // authenticator of is now in place, read whole. Before this, check_authenticator(), record()
  // and finish() are a caller's bug and throw std::out_of_range: they would read bytes not yet
  // read.
  void digests_arrived() noexcept { digests_to_come_ = false; }
  // The report. Every chunk must have been recorded when needs_audio().
  [[nodiscard]] Report finish() &&;

 private:
  friend PendingVerification begin_verify(const wav::Format&, std::optional<bytes::View>,
                                          const TrustedKeys&, AuthenticatorCheck);
  friend PendingVerification begin_verify_excerpt(const wav::Format&,
                                                  const std::expected<Excerpt, ExcerptError>&,
                                                  const TrustedKeys&, AuthenticatorCheck);
  friend PendingVerification begin_verify_digests_to_come(const wav::Format&, bytes::View,
                                                          const TrustedKeys&);
  static PendingVerification begin(const wav::Format& format, bytes::View seal_body,
                                   const TrustedKeys& trust, AuthenticatorCheck when,
                                   bool digests_to_come);
  bool authenticate(bytes::View seal_body, const TrustedKeys& trust, AuthenticatorCheck when);
  // Waits for an authenticator checked beside the audio, or checks the one left to the caller if
  // it has not, and concludes the report on it; false when it was bad, which concludes the
  // report.
  bool settle();
  void judge_format_changed() noexcept;
  void expect_audio(const wav::Format& format, bool agrees, std::uint32_t first_chunk,
                    std::uint32_t n_chunks);
  Report report_;
  std::optional<Manifest> manifest_;
  // The authenticator's check while it runs beside the audio (defined where threads are), and
  // what a bad one concludes.
  struct BesideCheck;
  std::shared_ptr<BesideCheck> beside_;
  // The check left to the caller, until check_authenticator() makes it; then what it found,
  // until settle() concludes on it.
  std::function<bool()> deferred_;
  std::optional<bool> genuine_;
  // The seal body's digest list is still being read (begin_verify_digests_to_come()).
  bool digests_to_come_ = false;
  // A format that changed, judged once the authenticator is, which waits for the digest list.
  bool format_changed_ = false;
  Reason if_forged_ = Reason::None;
  bool trusted_ = false;
  bool needs_audio_ = false;
  std::uint64_t chunk_size_ = 0;
  std::uint64_t audio_chunks_ = 0;
  // The sealed chunks the audio is compared with: from first_chunk_ on, sealed_chunks_ of them
  // (all of the manifest's for a whole recording, the excerpt's for an excerpt).
  std::uint32_t first_chunk_ = 0;
  std::uint32_t sealed_chunks_ = 0;
  // One flag per chunk of the audio, so that threads recording different ranges write
  // different bytes.
  std::vector<std::uint8_t> differs_;
};

// `seal_body` is the body of the file's seal chunk, if it has one; it must outlive the pending
// verification. The keys are used here only, and may go once this returns.
[[nodiscard]] PendingVerification begin_verify(
    const wav::Format& format, std::optional<bytes::View> seal_body, const TrustedKeys& trust,
    AuthenticatorCheck when = AuthenticatorCheck::BesideLarge);

// begin_verify() of a seal body that is still being read: of `seal_body`, which has the body's
// full length, only the first kHeaderLen bytes and the last authenticator_len(SealMode::Public)
// hold the file's bytes yet, which is all that decoding the manifest looks at; the digest list
// between them is to come. What begin_verify() decides from those bytes is decided here alike
// (a body whose head is fine but whose length is not is refused at once). The authenticator is
// left to the caller (check_authenticator()), whatever the manifest's size, and a format that
// changed is judged once it is, by finish(); the caller reads the rest of the body into its
// place and says so with digests_arrived() before either. For a body of several MiB (17 MB for
// 1 GiB in 1000-frame chunks), so that the audio is hashed while the digest list is read. The
// body must hold at least kHeaderLen + authenticator_len(SealMode::Public) bytes (a caller's
// bug otherwise, which throws std::out_of_range), and outlive the pending verification.
[[nodiscard]] PendingVerification begin_verify_digests_to_come(const wav::Format& format,
                                                              bytes::View seal_body,
                                                              const TrustedKeys& trust);

// An excerpt (excerpt.h), whose audio has `format`: `proof` is what read_excerpt() made of its
// excerpt chunk. The seal is the original's, judged as begin_verify() judges it; then the audio
// must be exactly that of the chunks the proof names, which the report numbers from 0 as the
// excerpt's own (n_chunks is the excerpt's count). A proof that is not whole, or names chunks
// the seal does not have, is malformed. Its seal body must outlive the pending verification.
[[nodiscard]] PendingVerification begin_verify_excerpt(
    const wav::Format& format, const std::expected<Excerpt, ExcerptError>& proof,
    const TrustedKeys& trust, AuthenticatorCheck when = AuthenticatorCheck::BesideLarge);

}  // namespace orsena::core::file
