#include "file/verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crypto/sha256.h"
#include "file/digests.h"
#include "file/pieces.h"
#include "file/seal.h"
#include "keys.h"
#include "wav/wav.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;
using test::TestChunk;

// 40 mono frames sealed in chunks of 8: five chunks; frame 25 lies in chunk 3.
constexpr std::uint32_t kChunkFrames = 8;
constexpr std::uint32_t kCircleKeyId = 0x01020304;
constexpr std::uint64_t kCreated = 1'700'000'000;
constexpr std::uint32_t kCounter = 7;

// The key follows the mode: the shared circle key for a circle seal, the signing seed for a public
// one. key_id is passed in both modes, but a public seal declares the identifier derived from its
// public key instead, as ReportsTheDeclaredValues checks.
ByteVec sealed(SealMode mode) {
  const ByteVec wav = test::make_wav(8000, 1, 40);
  const crypto::SecretKey& key = mode == SealMode::Circle ? test::kCircleKey : test::kSeed;
  auto out = seal_wav(wav, {.mode = mode,
                            .key = key,
                            .key_id = kCircleKeyId,
                            .created_unix = kCreated,
                            .counter = kCounter,
                            .chunk_frames = kChunkFrames});
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so cannot be used
  // in a function that returns one. After a failure the caller gets an empty vector: chunks_of
  // then yields no chunks, and find_chunk throws for a mutation that looks one up.
  EXPECT_TRUE(out.has_value());
  return out.value_or(ByteVec{});
}

// The identifier is the first four bytes of the key's SHA-256 digest, most significant first: a
// digest that starts 0a 0b 0c 0d gives 0x0a0b0c0d.
std::uint32_t id_of(const crypto::PublicKey& pk) {
  const crypto::Digest d = crypto::sha256({bytes::View(pk)});
  return std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
}

// Keys the verifier holds in each row.
enum class Keys {
  None,            // trusts nothing
  Trusted,         // the right circle key and identifier, and the sealer's public key pinned
  CircleIdZero,    // the right circle key under the default identifier 0
  OtherCircleKey,  // another circle key under the sealed identifier
  OtherPinned,     // another public key pinned (and the right circle key, irrelevant here)
  AmongOthers,  // the right keys behind others: another circle key under the same id, another pin
  OthersOnly,   // another circle key under the sealed id, the right one under id 0, another pin
};

// The arrays are static so that they still exist after the return, whatever the result keeps of
// them. Circle keys go first in the result and pinned public keys second; an empty second list
// pins nobody.
TrustedKeys trust_for(Keys keys) {
  static const CircleKey right[] = {{test::copy_of(test::kCircleKey), kCircleKeyId}};
  static const CircleKey right_under_zero[] = {{test::copy_of(test::kCircleKey), 0}};
  static const CircleKey other[] = {{test::copy_of(test::kOtherCircleKey), kCircleKeyId}};
  static const crypto::PublicKey pinned[] = {test::kPublicKey};
  static const crypto::PublicKey other_pinned[] = {test::kOtherPublicKey};
  // The wrong key comes first under the sealed identifier, so a lookup that gave up after the
  // first matching identifier would fail the AmongOthers row.
  static const CircleKey several[] = {{test::copy_of(test::kOtherCircleKey), kCircleKeyId},
                                      {test::copy_of(test::kCircleKey), kCircleKeyId}};
  // The right key sits under identifier 0, which is not the sealed one, so the wrong key is the
  // only candidate. A circle seal then ends in BadAuthenticator and not in UntrustedKey.
  static const CircleKey wrong_ones[] = {{test::copy_of(test::kOtherCircleKey), kCircleKeyId},
                                         {test::copy_of(test::kCircleKey), 0}};
  static const crypto::PublicKey several_pins[] = {test::kOtherPublicKey, test::kPublicKey};
  switch (keys) {
    case Keys::None:
      return {};
    case Keys::Trusted:
      return {right, pinned};
    case Keys::CircleIdZero:
      return {right_under_zero, {}};
    case Keys::OtherCircleKey:
      return {other, {}};
    case Keys::OtherPinned:
      return {right, other_pinned};
    case Keys::AmongOthers:
      return {several, several_pins};
    case Keys::OthersOnly:
      return {wrong_ones, other_pinned};
  }
  // Reached only for a value that is no enumerator. Without a default label, a compiler can warn
  // when a new enumerator has no case.
  return {};
}

using Mutation = std::function<void(std::vector<TestChunk>&)>;

// The reference points into the vector, so adding or removing chunks can invalidate it. Once the
// seal chunk is stripped, the lookup throws std::logic_error.
ByteVec& seal_of(std::vector<TestChunk>& chunks) {
  return test::find_chunk(chunks, "ORSN").body;
}
ByteVec& data_of(std::vector<TestChunk>& chunks) {
  return test::find_chunk(chunks, "data").body;
}

const Mutation kIntact = [](std::vector<TestChunk>&) {};
// The result is still a well-formed file, because riff computes the sizes from the chunks that
// remain.
const Mutation kStripSeal = [](std::vector<TestChunk>& c) {
  std::erase_if(c, [](const TestChunk& t) { return t.id == test::chunk_id("ORSN"); });
};
// Byte 4 of the seal body is the version and byte 5 the mode.
const Mutation kVersion1 = [](std::vector<TestChunk>& c) { seal_of(c)[4] = 1; };
const Mutation kMode2 = [](std::vector<TestChunk>& c) { seal_of(c)[5] = 2; };
// Bytes 6 to 9 hold the identifier, most significant first, so a circle seal goes from 0x01020304
// to 0x01020305. No held key has that identifier, hence UntrustedKey; in a public seal it no
// longer fits the embedded key, hence Malformed.
const Mutation kKeyIdChanged = [](std::vector<TestChunk>& c) { seal_of(c)[9] ^= 1; };
// Byte 21 is the lowest byte of the counter, so 7 becomes 6. That value decodes like any other,
// and only the tag or signature shows the change.
const Mutation kCounterChanged = [](std::vector<TestChunk>& c) { seal_of(c)[21] ^= 1; };
// The body ends with the tag or the signature, so this one mutation serves both modes.
const Mutation kAuthenticatorFlipped = [](std::vector<TestChunk>& c) { seal_of(c).back() ^= 1; };
// A mono frame takes two bytes, so byte 50 is the low byte of frame 25, and 25 / 8 = 3 is the
// chunk the report must name. The length and format stay as sealed.
const Mutation kSampleChanged = [](std::vector<TestChunk>& c) { data_of(c)[2 * 25] ^= 1; };
const Mutation kSampleAndAuthenticator = [](std::vector<TestChunk>& c) {
  kSampleChanged(c);
  kAuthenticatorFlipped(c);
};
// Eight frames cut off, RIFF sizes rewritten so the file still parses.
const Mutation kTruncated = [](std::vector<TestChunk>& c) { data_of(c).resize(2 * 32); };
// The whole fmt chunk is replaced, so the byte rate agrees with the new sample rate and the file
// still parses.
const Mutation kRateChanged = [](std::vector<TestChunk>& c) {
  test::find_chunk(c, "fmt ") = test::fmt_chunk(44100, 1);
};
// The same bytes read as 20 stereo frames.
const Mutation kChannelsChanged = [](std::vector<TestChunk>& c) {
  test::find_chunk(c, "fmt ") = test::fmt_chunk(8000, 2);
};
// Another valid key embedded, with its identifier, behind the old signature.
const Mutation kOtherKeyEmbedded = [](std::vector<TestChunk>& c) {
  ByteVec& body = seal_of(c);
  // The identifier must change along with the key. With the old one the seal would be refused as
  // Malformed, and the row would not reach the signature check it is meant for.
  const std::uint32_t id = id_of(test::kOtherPublicKey);
  for (int i = 0; i < 4; ++i)
    body[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
  // The last 96 bytes are the 32-byte public key followed by the 64-byte signature, which stays as
  // it was.
  std::copy(test::kOtherPublicKey.begin(), test::kOtherPublicKey.end(), body.end() - 96);
};

// The rows fill this by position, so reordering the bool members would still compile but change
// what is expected. authenticator_valid says that the tag or signature fits; authenticated also
// needs a trusted key, so a genuine public seal without a pin has the first true and the second
// false.
struct Outcome {
  SealCheck check;
  Reason reason;
  bool fields;  // mode, key_id, created_unix, counter, chunk_frames and n_chunks present
  bool authenticated;
  bool authenticator_valid;
  bool content_matches;
  // Zero-based indexes. The list stays empty when the format differs, even though content_matches
  // is false.
  std::vector<std::uint32_t> modified_chunks;
  bool embedded_public_key;
};

// What the audio file says of itself, not what the seal declares. The defaults match the file that
// sealed() builds; a mutation that changes the format or length needs its own values, such as 32
// frames after kTruncated.
struct FileFacts {
  std::uint32_t sample_rate = 8000;
  std::uint16_t channels = 1;
  std::uint64_t n_frames = 40;
};

struct OutcomeCase {
  const char* name;
  SealMode mode;
  Mutation mutate;
  Keys keys;
  Outcome want;
  FileFacts file = {};
  std::uint32_t declared_counter = kCounter;  // reported as it stands, judged by nobody
};

void check_report(const Report& got, const OutcomeCase& c) {
  const Outcome& w = c.want;
  EXPECT_EQ(got.check, w.check);
  EXPECT_EQ(reason_name(got.reason), reason_name(w.reason));
  EXPECT_EQ(got.sample_rate, c.file.sample_rate);
  EXPECT_EQ(got.channels, c.file.channels);
  EXPECT_EQ(got.n_frames, c.file.n_frames);
  EXPECT_EQ(got.authenticated, w.authenticated);
  EXPECT_EQ(got.authenticator_valid, w.authenticator_valid);
  EXPECT_EQ(got.content_matches, w.content_matches);
  EXPECT_EQ(got.modified_chunks, w.modified_chunks);
  if (w.fields) {
    EXPECT_EQ(got.mode, c.mode);
    EXPECT_EQ(got.created_unix, kCreated);
    EXPECT_EQ(got.counter, c.declared_counter);
    EXPECT_EQ(got.chunk_frames, kChunkFrames);
    // The count comes from the seal: a file cut to 32 frames holds only four chunks of 8, yet five
    // are still reported.
    EXPECT_EQ(got.n_chunks, 5u);
    // Only presence is checked, since some mutations change the identifier.
    EXPECT_TRUE(got.key_id.has_value());
  } else {
    // Presence is tested, not value, so a field that is present and holds 0 fails here too.
    EXPECT_FALSE(got.mode || got.key_id || got.created_unix || got.counter || got.chunk_frames ||
                 got.n_chunks);
  }
  EXPECT_EQ(got.embedded_public_key.has_value(), w.embedded_public_key);
}

// The report of `file` verified in pieces, as a caller that never holds it would: starting from
// its first `head` bytes, each piece asked for read and added, the audio digested in pieces of
// three chunks, last piece first. Or the container's refusal.
std::expected<Report, FileError> in_pieces(const ByteVec& file, const TrustedKeys& trust,
                                           std::size_t head) {
  const bytes::View all(file);
  std::vector<Piece> pieces{{.offset = 0, .bytes = all.first(std::min(head, file.size()))}};
  for (int round = 0; round < 20; ++round) {
    auto step = verify_step(file.size(), pieces, {}, trust);
    if (!step) return std::unexpected(step.error());
    switch (step->status) {
      case VerifyStep::Status::NeedBytes:
        pieces.push_back({.offset = step->need.offset,
                          .bytes = all.subspan(static_cast<std::size_t>(step->need.offset),
                                               static_cast<std::size_t>(step->need.len))});
        continue;
      case VerifyStep::Status::Done:
        return *step->report;
      case VerifyStep::Status::BadDigests:
        ADD_FAILURE() << "no digests were given";
        return std::unexpected(FileError::from(wav::WavError::TooShort));
      case VerifyStep::Status::NeedDigests: {
        const bytes::View audio = all.subspan(static_cast<std::size_t>(step->audio.offset),
                                              static_cast<std::size_t>(step->audio.len));
        const std::uint64_t piece = 3 * step->chunk_size;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(step->audio_chunks * 32));
        for (std::uint64_t at = (audio.size() - 1) / piece * piece;; at -= piece) {
          const auto len = std::min<std::uint64_t>(piece, audio.size() - at);
          const auto d = piece_digests(
              audio.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len)),
              step->chunk_size, at / step->chunk_size);
          for (std::size_t i = 0; i < d.size(); ++i) {
            std::ranges::copy(d[i], out.begin() + static_cast<long>((at / step->chunk_size + i) * 32));
          }
          if (at == 0) break;
        }
        EXPECT_EQ(verify_step(file.size(), pieces, bytes::View(out).first(out.size() - 32), trust)
                      ->status,
                  VerifyStep::Status::BadDigests);
        auto done = verify_step(file.size(), pieces, out, trust);
        if (!done) return std::unexpected(done.error());
        EXPECT_EQ(done->status, VerifyStep::Status::Done);
        return *done->report;
      }
    }
  }
  ADD_FAILURE() << "verification in pieces did not end";
  return std::unexpected(FileError::from(wav::WavError::TooShort));
}

// The report of `file` with its authenticator checked on a thread of its own while the audio is
// digested, whatever the manifest's length, as the tool verifies a large one.
Report with_authenticator_beside(const ByteVec& file, const TrustedKeys& trust) {
  const auto parsed = wav::parse(file);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return {};
  PendingVerification pending =
      begin_verify(parsed->format(), parsed->seal, trust, AuthenticatorCheck::BesideAlways);
  if (pending.needs_audio()) pending.record(0, digests(parsed->data, pending.chunk_size()));
  return std::move(pending).finish();
}

TEST(VerifyWav, ReportsEveryOutcome) {
  using enum SealMode;
  using enum Keys;
  using S = SealCheck;
  using R = Reason;
  const Outcome absent{S::Absent, R::NoManifest, false, false, false, false, {}, false};
  const Outcome unsupported{S::Invalid, R::UnsupportedVersion, false, false, false, false, {},
                            false};
  const Outcome malformed{S::Invalid, R::Malformed, false, false, false, false, {}, false};
  const Outcome bad_signature{S::Invalid, R::BadSignature, true, false, false, false, {}, true};
  const Outcome circle_untrusted{S::UnknownKey, R::UntrustedKey, true, false,
                                 false,         false,           {},   false};
  const Outcome bad_tag{S::Invalid, R::BadAuthenticator, true, false, false, false, {}, false};
  auto format_changed = [](SealMode m) {
    return Outcome{S::Invalid, R::FormatChanged, true, true, true, false, {}, m == Public};
  };
  auto modified = [](SealMode m) {
    return Outcome{S::Invalid, R::Modified, true, true, true, false, {3}, m == Public};
  };
  auto valid = [](SealMode m) {
    return Outcome{S::Valid, R::None, true, true, true, true, {}, m == Public};
  };
  const FileFacts truncated{.n_frames = 32};

  const OutcomeCase cases[] = {
      // No seal chunk at all, e.g. a re-encoding that dropped it.
      {"no seal chunk", Circle, kStripSeal, Trusted, absent},
      // Decoding refusals: no manifest field, no embedded key.
      {"version 1", Circle, kVersion1, Trusted, unsupported},
      {"version 1", Public, kVersion1, Trusted, unsupported},
      {"mode byte 2", Circle, kMode2, Trusted, malformed},
      {"mode byte 2", Public, kMode2, Trusted, malformed},
      {"public key_id not the embedded key's", Public, kKeyIdChanged, Trusted, malformed},
      // Public signature refused: the audio is never examined.
      {"signature altered", Public, kAuthenticatorFlipped, Trusted, bad_signature},
      {"counter changed after signing",
       Public,
       kCounterChanged,
       Trusted,
       bad_signature,
       {},
       kCounter ^ 1},
      {"another key embedded with its identifier", Public, kOtherKeyEmbedded, Trusted,
       bad_signature},
      {"signature altered and audio modified", Public, kSampleAndAuthenticator, Trusted,
       bad_signature},
      // Circle seal under a key the verifier does not hold: no tag is computed.
      {"circle, no circle key", Circle, kIntact, None, circle_untrusted},
      {"circle, identifier 0 for the right key", Circle, kIntact, CircleIdZero, circle_untrusted},
      {"circle, other key id, tag broken too", Circle, kKeyIdChanged, Trusted, circle_untrusted},
      // A pinned key plays no part in a circle seal.
      {"circle, only a pinned key", Circle, kIntact, OtherPinned, valid(Circle)},
      // Circle tag differs.
      {"circle, other key under the same id", Circle, kIntact, OtherCircleKey, bad_tag},
      {"circle, right key only under another id", Circle, kIntact, OthersOnly, bad_tag},
      {"tag altered", Circle, kAuthenticatorFlipped, Trusted, bad_tag},
      {"counter changed after tagging",
       Circle,
       kCounterChanged,
       Trusted,
       bad_tag,
       {},
       kCounter ^ 1},
      {"tag altered and audio modified", Circle, kSampleAndAuthenticator, Trusted, bad_tag},
      // Genuine public seal, key not pinned: untrusted, but the audio is still compared.
      {"public, not pinned, format differs",
       Public,
       kTruncated,
       None,
       {S::UnknownKey, R::UntrustedKey, true, false, true, false, {}, true},
       truncated},
      {"public, not pinned, intact",
       Public,
       kIntact,
       None,
       {S::UnknownKey, R::UntrustedKey, true, false, true, true, {}, true}},
      {"public, other key pinned, a chunk differs",
       Public,
       kSampleChanged,
       OtherPinned,
       {S::UnknownKey, R::UntrustedKey, true, false, true, false, {3}, true}},
      // Trusted and genuine: format first, then content.
      {"frame count changed", Circle, kTruncated, Trusted, format_changed(Circle), truncated},
      {"frame count changed", Public, kTruncated, Trusted, format_changed(Public), truncated},
      {"sample rate changed",
       Circle,
       kRateChanged,
       Trusted,
       format_changed(Circle),
       {.sample_rate = 44100}},
      {"channel count changed",
       Public,
       kChannelsChanged,
       Trusted,
       format_changed(Public),
       {.channels = 2, .n_frames = 20}},
      {"one sample changed", Circle, kSampleChanged, Trusted, modified(Circle)},
      {"one sample changed", Public, kSampleChanged, Trusted, modified(Public)},
      {"intact", Circle, kIntact, Trusted, valid(Circle)},
      {"intact", Public, kIntact, Trusted, valid(Public)},
      // Several keys: any one of them that fits is enough.
      {"intact, right keys among others", Circle, kIntact, AmongOthers, valid(Circle)},
      {"intact, right pin among others", Public, kIntact, AmongOthers, valid(Public)},
      {"intact, none of several pins",
       Public,
       kIntact,
       OthersOnly,
       {S::UnknownKey, R::UntrustedKey, true, false, true, true, {}, true}},
  };
  const ByteVec circle = sealed(Circle);
  const ByteVec pub = sealed(Public);
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.mode == Circle ? " (circle)" : " (public)"));
    auto chunks = test::chunks_of(c.mode == Circle ? circle : pub);
    c.mutate(chunks);
    const ByteVec file = test::riff(chunks);
    auto report = verify_wav(file, trust_for(c.keys));
    ASSERT_TRUE(report.has_value()) << message(report.error());
    check_report(*report, c);
    // The same when the audio is digested before the authenticator is known: digests taken
    // under a bad one are discarded.
    EXPECT_EQ(with_authenticator_beside(file, trust_for(c.keys)), *report);
    // The same in pieces, from a head too short for any chunk and from one that holds them all.
    for (const std::size_t head : {std::size_t{5}, file.size()}) {
      const auto got = in_pieces(file, trust_for(c.keys), head);
      ASSERT_TRUE(got.has_value()) << "head " << head;
      EXPECT_EQ(*got, *report) << "head " << head << ": " << reason_name(got->reason) << " "
                               << reason_name(report->reason);
    }
  }
}

TEST(PendingVerification, ChunksRecordedInAnyOrderGiveVerifyWavsReport) {
  for (const SealMode mode : {SealMode::Circle, SealMode::Public}) {
    auto chunks = test::chunks_of(sealed(mode));
    kSampleChanged(chunks);
    const ByteVec file = test::riff(chunks);
    const auto parsed = wav::parse(file);
    ASSERT_TRUE(parsed.has_value());
    PendingVerification pending =
        begin_verify(parsed->format(), parsed->seal, trust_for(Keys::Trusted));
    // The key is held and the format is unchanged, so the verdict still depends on the audio: 40
    // frames in chunks of 8 make five digests to record.
    ASSERT_TRUE(pending.needs_audio());
    ASSERT_EQ(pending.audio_chunks(), 5u);
    // The chunk size comes from the pending verification, so the audio is divided as it was when
    // sealed.
    const auto all = digests(parsed->data, pending.chunk_size());
    // Last chunk first, one at a time, as threads that finish in any order would.
    for (std::uint64_t i = pending.audio_chunks(); i-- > 0;) {
      pending.record(i, std::span(all).subspan(static_cast<std::size_t>(i), 1));
    }
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
    // Index 4 is valid by itself, but five digests starting there would reach index 8, past the
    // last chunk. The comparison below also shows that the refused call left the recorded digests
    // intact.
    EXPECT_THROW(pending.record(4, all), std::out_of_range);
#endif
    // finish consumes the object, so it comes after the last record. The altered sample makes the
    // compared reports name a modified chunk.
    EXPECT_EQ(std::move(pending).finish(), *verify_wav(file, trust_for(Keys::Trusted)));
  }
}

// A manifest large enough (40,000 digests, 1.28 MB) that begin_verify() checks its
// authenticator beside the audio by default: a bad one is still reported as such, with nothing
// of the audio, as verify_wav() (which starts no thread) reports it; and verify_step(), which
// asks for the audio only when it decides anything, never asks for it.
TEST(VerifyWav, LargeManifestsAreJudgedByTheirAuthenticatorFirst) {
  constexpr std::uint32_t kFrames = 40'000;
  const auto seal_large = [](SealMode mode) {
    auto out = seal_wav(test::make_wav(8000, 1, kFrames),
                        {.mode = mode,
                         .key = mode == SealMode::Circle ? test::kCircleKey : test::kSeed,
                         .key_id = kCircleKeyId,
                         .created_unix = kCreated,
                         .counter = kCounter,
                         .chunk_frames = 1});
    EXPECT_TRUE(out.has_value());
    return out.value_or(ByteVec{});
  };
  struct Case {
    SealMode mode;
    Mutation mutate;
    SealCheck check;
    Reason reason;
    std::vector<std::uint32_t> modified_chunks;
  };
  const Case cases[] = {
      {SealMode::Circle, kIntact, SealCheck::Valid, Reason::None, {}},
      {SealMode::Circle, kAuthenticatorFlipped, SealCheck::Invalid, Reason::BadAuthenticator, {}},
      {SealMode::Circle, kSampleAndAuthenticator, SealCheck::Invalid, Reason::BadAuthenticator,
       {}},
      {SealMode::Circle, kSampleChanged, SealCheck::Invalid, Reason::Modified, {25}},
      {SealMode::Public, kIntact, SealCheck::Valid, Reason::None, {}},
      {SealMode::Public, kSampleAndAuthenticator, SealCheck::Invalid, Reason::BadSignature, {}},
  };
  const ByteVec circle = seal_large(SealMode::Circle);
  const ByteVec pub = seal_large(SealMode::Public);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(reason_name(c.reason)) +
                 (c.mode == SealMode::Circle ? " (circle)" : " (public)"));
    auto chunks = test::chunks_of(c.mode == SealMode::Circle ? circle : pub);
    c.mutate(chunks);
    const ByteVec file = test::riff(chunks);
    const auto report = verify_wav(file, trust_for(Keys::Trusted));
    ASSERT_TRUE(report.has_value());
    const auto parsed = wav::parse(file);
    ASSERT_TRUE(parsed.has_value());
    PendingVerification pending =
        begin_verify(parsed->format(), parsed->seal, trust_for(Keys::Trusted));
    // (Where no thread can be made, as in the WebAssembly build, a bad one is known at once.)
    if (pending.needs_audio()) pending.record(0, digests(parsed->data, pending.chunk_size()));
    EXPECT_EQ(std::move(pending).finish(), *report);
    // Left to the caller, who checks it once the audio is recorded.
    PendingVerification by_caller = begin_verify(parsed->format(), parsed->seal,
                                                 trust_for(Keys::Trusted),
                                                 AuthenticatorCheck::ByCallerLarge);
    EXPECT_TRUE(by_caller.authenticator_left());
    ASSERT_TRUE(by_caller.needs_audio());
    by_caller.record(0, digests(parsed->data, by_caller.chunk_size()));
    by_caller.check_authenticator();
    EXPECT_FALSE(by_caller.authenticator_left());
    EXPECT_EQ(std::move(by_caller).finish(), *report);
    EXPECT_EQ(report->check, c.check);
    EXPECT_EQ(reason_name(report->reason), reason_name(c.reason));
    EXPECT_EQ(report->authenticator_valid, c.reason != Reason::BadAuthenticator &&
                                               c.reason != Reason::BadSignature);
    EXPECT_EQ(report->content_matches, c.reason == Reason::None);
    EXPECT_EQ(report->modified_chunks, c.modified_chunks);
    EXPECT_EQ(report->n_chunks, kFrames);
    const auto step = verify_step(file.size(), {{Piece{.offset = 0, .bytes = file}}}, {},
                                  trust_for(Keys::Trusted));
    ASSERT_TRUE(step.has_value());
    if (c.check == SealCheck::Valid || c.reason == Reason::Modified) {
      EXPECT_EQ(step->status, VerifyStep::Status::NeedDigests);
    } else {
      ASSERT_EQ(step->status, VerifyStep::Status::Done);
      EXPECT_EQ(*step->report, *report);
    }
  }
}

// Until the digest list that begin_verify_digests_to_come() did without is in, nothing that
// reads it may run: a caller that tries has a bug, which throws.
TEST(VerifyWav, ADigestListStillToComeIsReadByNothing) {
  const ByteVec file = sealed(SealMode::Circle);
  const auto parsed = wav::parse(file);
  ASSERT_TRUE(parsed.has_value());
  const auto pending = [&] {
    return begin_verify_digests_to_come(parsed->format(), *parsed->seal,
                                        trust_for(Keys::Trusted));
  };
  const std::vector<crypto::Digest> recomputed = digests(parsed->data, pending().chunk_size());
  PendingVerification v = pending();
  EXPECT_TRUE(v.needs_audio());
  EXPECT_TRUE(v.authenticator_left());
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
  EXPECT_THROW(v.record(0, recomputed), std::out_of_range);
  EXPECT_THROW(v.check_authenticator(), std::out_of_range);
  EXPECT_THROW(static_cast<void>(pending().finish()), std::out_of_range);
  // Shorter than a head and the longer authenticator: not a body to read apart.
  EXPECT_THROW(static_cast<void>(begin_verify_digests_to_come(
                   parsed->format(), parsed->seal->first(kHeaderLen + 95),
                   trust_for(Keys::Trusted))),
               std::out_of_range);
#endif
  v.digests_arrived();
  v.record(0, recomputed);
  EXPECT_EQ(std::move(v).finish(), verify_wav(file, trust_for(Keys::Trusted)).value());
}

TEST(VerifyWav, ReportsTheDeclaredValues) {
  auto circle = verify_wav(sealed(SealMode::Circle), trust_for(Keys::Trusted));
  auto pub = verify_wav(sealed(SealMode::Public), trust_for(Keys::Trusted));
  ASSERT_TRUE(circle && pub);
  EXPECT_EQ(circle->key_id, kCircleKeyId);
  // sealed() passed kCircleKeyId here as well; the report must show the identifier derived from
  // the key.
  EXPECT_EQ(pub->key_id, id_of(test::kPublicKey));
  EXPECT_EQ(pub->embedded_public_key, test::kPublicKey);
}

TEST(VerifyWav, FailsOnlyWhenTheContainerRefusesTheFile) {
  struct Case {
    const char* name;
    ByteVec file;
    wav::WavError want;
  };
  ByteVec cut = sealed(SealMode::Circle);
  cut.resize(cut.size() - 10);  // RIFF sizes left as they were
  auto two = test::chunks_of(sealed(SealMode::Circle));
  two.push_back(two.back());
  const Case cases[] = {
      {"two seal chunks", test::riff(two), wav::WavError::DuplicateSeal},
      {"truncated, sizes not fixed", cut, wav::WavError::ChunkPastEnd},
      {"24-bit samples",
       test::riff({test::fmt_chunk(8000, 1, 24), {test::chunk_id("data"), ByteVec(6, 0)}}),
       wav::WavError::UnsupportedFormat},
      {"float samples", test::riff({test::fmt_chunk(8000, 1, 16, 3), test::data_chunk(4, 1)}),
       wav::WavError::UnsupportedFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = verify_wav(c.file, trust_for(Keys::Trusted));
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), FileError::from(c.want));
    EXPECT_EQ(in_pieces(c.file, trust_for(Keys::Trusted), 12), report);
  }
}

TEST(VerifyStep, NeverAsksForMoreOfASealChunkThanDecidesIt) {
  // A seal chunk longer than any manifest: refused as malformed from its first bytes, so a file
  // made to carry a huge one never has the caller read it.
  auto chunks = test::chunks_of(sealed(SealMode::Circle));
  test::find_chunk(chunks, "ORSN").body.resize(kMaxSealBodyLen + 1, 0);
  const ByteVec file = test::riff(chunks);
  const bytes::View all(file);
  std::vector<Piece> pieces{{.offset = 0, .bytes = all.first(12)}};
  std::uint64_t asked = 0;
  for (;;) {
    auto step = verify_step(file.size(), pieces, {}, trust_for(Keys::Trusted));
    ASSERT_TRUE(step.has_value());
    if (step->status != VerifyStep::Status::NeedBytes) {
      ASSERT_EQ(step->status, VerifyStep::Status::Done);
      EXPECT_EQ(step->report, *verify_wav(file, trust_for(Keys::Trusted)));
      EXPECT_EQ(step->report->reason, Reason::Malformed);
      break;
    }
    asked += step->need.len;
    pieces.push_back({.offset = step->need.offset,
                      .bytes = all.subspan(static_cast<std::size_t>(step->need.offset),
                                           static_cast<std::size_t>(step->need.len))});
  }
  EXPECT_LE(asked, 16 * kStepReadAhead);
}

TEST(VerifyWav, IgnoresWhatTheSealDoesNotCover) {
  struct Case {
    const char* name;
    Mutation mutate;
  };
  // The five-byte LIST body is odd, so riff also adds a padding byte. The rotation brings the last
  // chunk, the seal, in front of fmt.
  const Case cases[] = {
      {"LIST chunk added",
       [](std::vector<TestChunk>& c) {
         c.push_back({test::chunk_id("LIST"), {'I', 'N', 'F', 'O', '!'}});
       }},
      {"seal chunk moved first",
       [](std::vector<TestChunk>& c) { std::rotate(c.begin(), c.end() - 1, c.end()); }},
      {"byte rate and fmt extension changed",
       [](std::vector<TestChunk>& c) {
         ByteVec& fmt = test::find_chunk(c, "fmt ").body;
         // Offset 8 follows the format tag, channel count and sample rate, so this is the low byte
         // of the byte rate. The two bytes added next lengthen the body from 16 to 18.
         fmt[8] ^= 0xFF;
         fmt.insert(fmt.end(), {0, 0});
       }},
  };
  for (SealMode mode : {SealMode::Circle, SealMode::Public}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto chunks = test::chunks_of(sealed(mode));
      c.mutate(chunks);
      auto report = verify_wav(test::riff(chunks), trust_for(Keys::Trusted));
      ASSERT_TRUE(report.has_value());
      EXPECT_EQ(report->check, SealCheck::Valid);
    }
  }
}

TEST(VerifyWav, AcceptsWhatSealingWrote) {
  // Stereo, a short last chunk, and the largest declared values.
  const ByteVec wav = test::make_wav(48000, 2, 1001);
  for (SealMode mode : {SealMode::Circle, SealMode::Public}) {
    const crypto::SecretKey& key = mode == SealMode::Circle ? test::kCircleKey : test::kSeed;
    auto sealed_file = seal_wav(wav, {.mode = mode,
                                      .key = key,
                                      .key_id = kCircleKeyId,
                                      .created_unix = ~std::uint64_t{0},
                                      .counter = ~std::uint32_t{0},
                                      .chunk_frames = 100});
    ASSERT_TRUE(sealed_file.has_value());
    auto report = verify_wav(*sealed_file, trust_for(Keys::Trusted));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->check, SealCheck::Valid);
    EXPECT_EQ(report->n_chunks, 11u);
    // With every bit set, a field narrowed anywhere between sealing and reporting would come back
    // different.
    EXPECT_EQ(report->created_unix, ~std::uint64_t{0});
    EXPECT_EQ(report->counter, ~std::uint32_t{0});
  }
}

}  // namespace
}  // namespace orsena::core::file
