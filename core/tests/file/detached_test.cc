// Detached seals: the file around a seal chunk's body, and the check that a seal is a
// recording's own before it is put back into it.

#include "file/detached.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file/digests.h"
#include "file/seal.h"
#include "file/verify.h"
#include "keys.h"
#include "wav/wav.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;

// A sealed recording of 3 chunks of 100 frames, and its seal chunk's body.
struct Sealed {
  // At 100 frames a chunk, 250 frames give chunks 0 and 1 of 100 frames and chunk 2 of only 50. A
  // frame is two 16-bit samples, 4 bytes, which is where the 4 * frame offsets in the tests below
  // come from. This copy stays unsealed; file holds the sealed result.
  ByteVec wav = test::make_wav(8000, 2, 250);
  ByteVec file;
  ByteVec body;
  Sealed() {
    auto sealed = seal_wav(wav, {.mode = SealMode::Public,
                                 .key = test::kSeed,
                                 .key_id = 0,
                                 .created_unix = 1'700'000'000,
                                 .counter = 3,
                                 .chunk_frames = 100});
    file = sealed.value();
    auto chunks = test::chunks_of(file);
    // find_chunk gives a reference into chunks, which ends with this constructor, so the body is
    // copied out.
    body = test::find_chunk(chunks, "ORSN").body;
  }
};

// The first argument is taken by value and grown, so the same magic or good bytes can start
// several cases without being changed.
ByteVec concat(ByteVec a, const ByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DetachedSeal, HoldsTheBodyUnchangedBehindItsHeader) {
  const Sealed s;
  const ByteVec detached = encode_detached(s.body);
  // Written out as literal bytes, eight of magic and one of version, so that a change to the
  // library's own constants fails here instead of passing unnoticed.
  const ByteVec header = test::hex("894f52534e0d0a1a 01");
  ASSERT_EQ(detached.size(), kDetachedHeaderLen + s.body.size());
  EXPECT_EQ(ByteVec(detached.begin(), detached.begin() + 9), header);
  // The length, big-endian as in the manifest.
  const std::size_t n = s.body.size();
  // The four bytes after the version count the body alone, without the 13 header bytes in front of
  // it.
  EXPECT_EQ(ByteVec(detached.begin() + 9, detached.begin() + 13),
            (ByteVec{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}));
  auto read = read_detached(detached);
  // An assertion that stops the test, since the next lines dereference the result.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(ByteVec(read->begin(), read->end()), s.body);
  EXPECT_EQ(read->data(), detached.data() + kDetachedHeaderLen);  // a view, nothing copied
}

// Several inputs break more than one rule, and the expected error shows which check comes first.
// The magic precedes the version, the version precedes the length, and a length over the limit is
// reported before a missing body.
TEST(DetachedSeal, RefusesInTheOrderOfItsChecks) {
  const Sealed s;
  const ByteVec good = encode_detached(s.body);
  const ByteVec magic(kDetachedMagic.begin(), kDetachedMagic.end());
  ByteVec other_magic = good;
  other_magic[0] = 'O';  // the body alone, or the magic without its first byte
  // A transfer that turned CR LF into LF.
  const ByteVec crlf_lost = concat(ByteVec(good.begin(), good.begin() + 5),
                                   ByteVec(good.begin() + 6, good.end()));
  ByteVec version0 = good;
  version0[8] = 0;
  ByteVec version2 = good;
  version2[8] = 2;
  // The declared length of ffffffff is over the limit and also promises far more bytes than
  // follow. TooLarge is expected, so the limit has to be tested before the body is looked for.
  ByteVec too_large = concat(magic, test::hex("01 ffffffff"));
  too_large.resize(kMaxDetachedLen + 1);
  ByteVec at_most = concat(magic, test::hex("01"));
  const auto max_body = static_cast<std::uint32_t>(kMaxSealBodyLen);
  // High byte first, to match the order in which the length is read.
  for (int shift : {24, 16, 8, 0}) at_most.push_back(static_cast<std::uint8_t>(max_body >> shift));
  // Zeros fill the body up to exactly the declared length; one byte more or less would be an
  // error. That it is read at all shows that read_detached checks the framing and leaves the
  // body's content to others.
  at_most.resize(kMaxDetachedLen);
  // This and the next case keep the length field of the good seal, so the body is one byte over
  // and then one byte under what it declares.
  const ByteVec longer = concat(good, {0});
  const ByteVec shorter(good.begin(), good.end() - 1);

  struct Case {
    const char* name;
    ByteVec bytes;
    std::optional<DetachedError> want;  // nullopt: read
  };
  const std::vector<Case> cases = {
      {"empty", {}, DetachedError::NotDetached},
      {"the magic cut short", ByteVec(magic.begin(), magic.end() - 1), DetachedError::NotDetached},
      {"a recording", s.file, DetachedError::NotDetached},
      {"the seal body alone", s.body, DetachedError::NotDetached},
      {"another first byte", other_magic, DetachedError::NotDetached},
      {"a line end converted", crlf_lost, DetachedError::NotDetached},
      {"no version", magic, DetachedError::Truncated},
      {"version 0", version0, DetachedError::UnsupportedVersion},
      // A later version is judged by its version alone, whatever follows.
      {"version 2", version2, DetachedError::UnsupportedVersion},
      {"version 2, nothing after it", concat(magic, {2}), DetachedError::UnsupportedVersion},
      {"longer than any seal", too_large, DetachedError::TooLarge},
      {"the longest body", at_most, std::nullopt},
      {"the length cut short", concat(magic, test::hex("01 0000")), DetachedError::Truncated},
      {"the body cut short", shorter, DetachedError::Truncated},
      {"a byte after the body", longer, DetachedError::TrailingBytes},
      {"an empty body", concat(magic, test::hex("01 00000000")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_detached(c.bytes);
    if (c.want) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.want);
    } else {
      EXPECT_TRUE(read.has_value());
    }
  }
}

TEST(DetachedSeal, EveryErrorHasItsMessage) {
  // The list is kept by hand: a new error is covered only once it is added here.
  for (auto e : {DetachedError::NotDetached, DetachedError::UnsupportedVersion,
                 DetachedError::TooLarge, DetachedError::Truncated,
                 DetachedError::TrailingBytes}) {
    EXPECT_NE(message(e), "unknown detached seal error");
  }
}

// The digests of the recording's audio, recorded into a match.
std::vector<std::uint32_t> differing(const ByteVec& wav, const ByteVec& body) {
  // The parameter hides the namespace of the same name, but a name before :: is looked up among
  // namespaces and types only, so wav::parse still resolves.
  const auto parsed = wav::parse(wav).value();
  // The match needs only the format and the seal, and it supplies the chunk size. The audio must
  // be cut by that size, or the digests would not line up with the sealed ones.
  auto match = begin_match(parsed.format(), body).value();
  const auto recomputed = digests(parsed.data, match.chunk_size());
  EXPECT_EQ(recomputed.size(), match.audio_chunks());
  // All digests go in at once from chunk 0; finish then returns the indexes of those that differ,
  // and an empty list when the audio is the sealed one.
  match.record(0, recomputed);
  return match.finish();
}

TEST(VerifyWavWithSeal, ChecksTheAudioWhateverTheFileAroundIt) {
  const Sealed s;
  const std::vector<crypto::PublicKey> pins = {test::kPublicKey};
  const TrustedKeys trust{.circle_keys = {}, .pinned_public_keys = pins};
  // Re-tagged, and under the extensible header: the same audio.
  const ByteVec tagged = test::riff({{test::chunk_id("LIST"), ByteVec(9, 'x')},
                                     test::fmt_chunk(8000, 2), test::data_chunk(250, 2)});
  test::TestChunk ext = test::fmt_chunk(8000, 2, 16, 0xFFFE);
  // The extension's size field is little-endian 0x16, or 22: 2 bytes of valid bits, 4 of channel
  // mask and 16 of the PCM subformat identifier.
  const ByteVec tail = test::hex("1600 1000 03000000 0100 0000 0000 1000 8000 00aa 0038 9b71");
  ext.body.insert(ext.body.end(), tail.begin(), tail.end());
  const ByteVec extensible = test::riff({ext, test::data_chunk(250, 2)});
  auto chunks = test::chunks_of(s.wav);
  // Frame 120 starts at byte 480 and lies in chunk 1, which holds frames 100 to 199. The flip goes
  // through the reference into chunks, so riff must be called after it.
  test::find_chunk(chunks, "data").body[4 * 120] ^= 1;
  const ByteVec edited = test::riff(chunks);
  const struct {
    const char* name;
    ByteVec file;
    Reason want;
  } cases[] = {
      {"the recording", s.wav, Reason::None},
      {"the sealed file", s.file, Reason::None},
      {"re-tagged", tagged, Reason::None},
      {"under the extensible header", extensible, Reason::None},
      {"edited", edited, Reason::Modified},
      {"cut", test::make_wav(8000, 2, 200), Reason::FormatChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = verify_wav_with_seal(c.file, s.body, trust);
    // Altered audio is still a report with a reason, not an error, so every case must have a
    // value.
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->reason, c.want);
  }
  EXPECT_EQ(verify_wav_with_seal(edited, s.body, trust)->modified_chunks,
            std::vector<std::uint32_t>{1});
  // Ordinary verification of the extensible file is as it was: refused.
  EXPECT_EQ(verify_wav(extensible, trust).error(),
            FileError::from(wav::WavError::UnsupportedFormat));
}

TEST(PendingMatch, NamesTheChunksThatAreNotTheSealedOnes) {
  const Sealed s;
  EXPECT_EQ(differing(s.wav, s.body), std::vector<std::uint32_t>{});
  // The recording re-tagged: other chunks do not count.
  const ByteVec tagged = test::riff({{test::chunk_id("LIST"), ByteVec(9, 'x')},
                                     test::fmt_chunk(8000, 2), test::data_chunk(250, 2)});
  EXPECT_EQ(differing(tagged, s.body), std::vector<std::uint32_t>{});
  // One sample of the last, short chunk changed (frames 200 to 249).
  auto chunks = test::chunks_of(s.wav);
  // Byte 920 of the 1000, so chunk 2 must be hashed over its 50 frames only and still be compared.
  test::find_chunk(chunks, "data").body[4 * 230] ^= 1;
  EXPECT_EQ(differing(test::riff(chunks), s.body), std::vector<std::uint32_t>{2});
}

TEST(PendingMatch, RefusesASealOfOtherAudioBeforeAnyIsRead) {
  const Sealed s;
  ByteVec unsupported = s.body;
  unsupported[4] = 1;  // the manifest's version
  // The first three cases change one field of the format and keep the body; the last two keep the
  // sealed format and damage the body, so each refusal has a single cause.
  const struct {
    const char* name;
    wav::Format format;
    ByteVec body;
    MatchRefusal want;
  } cases[] = {
      {"fewer frames", {.sample_rate = 8000, .channels = 2, .bits_per_sample = 16, .n_frames = 249},
       s.body, MatchRefusal::FormatDiffers},
      {"another rate",
       {.sample_rate = 16000, .channels = 2, .bits_per_sample = 16, .n_frames = 250},
       s.body, MatchRefusal::FormatDiffers},
      {"mono", {.sample_rate = 8000, .channels = 1, .bits_per_sample = 16, .n_frames = 250},
       s.body, MatchRefusal::FormatDiffers},
      {"a damaged body",
       {.sample_rate = 8000, .channels = 2, .bits_per_sample = 16, .n_frames = 250},
       ByteVec(s.body.begin(), s.body.end() - 1), MatchRefusal::Malformed},
      {"a later manifest",
       {.sample_rate = 8000, .channels = 2, .bits_per_sample = 16, .n_frames = 250}, unsupported,
       MatchRefusal::UnsupportedVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto match = begin_match(c.format, c.body);
    ASSERT_FALSE(match.has_value());
    EXPECT_EQ(match.error(), c.want);
  }
}

TEST(PendingMatch, ARangePastTheAudioIsACallersBug) {
  const Sealed s;
  auto match = begin_match(wav::parse(s.wav)->format(), s.body).value();
  // Two digests from chunk 2 would cover chunks 2 and 3, but the last chunk is 2. The start is
  // valid, so the end of the range has to be checked as well.
  const std::vector<crypto::Digest> two(2);
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
  EXPECT_THROW(match.record(2, two), std::out_of_range);
#endif
  (void)two;
}

}  // namespace
}  // namespace orsena::core::file
