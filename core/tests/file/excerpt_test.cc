// Excerpts: the proof chunk, the chunks that hold a span of time, and an excerpt verified against
// the original's seal, a cut of a cut included.

#include "file/excerpt.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "crypto/chunk_digests.h"
#include "file/detached.h"
#include "file/digests.h"
#include "file/pieces.h"
#include "file/seal.h"
#include "file/verify.h"
#include "keys.h"
#include "wav/source.h"
#include "wav/wav.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;

// 250 stereo frames sealed in chunks of 100: chunks 0 and 1 whole, chunk 2 of 50 frames.
struct Original {
  ByteVec wav = test::make_wav(8000, 2, 250);
  ByteVec sealed;
  ByteVec body;
  Header header;
  Original() {
    sealed = seal_wav(wav, {.mode = SealMode::Public,
                            .key = test::kSeed,
                            .key_id = 0,
                            .created_unix = 1'700'000'000,
                            .counter = 4,
                            .chunk_frames = 100})
                 .value();
    auto chunks = test::chunks_of(sealed);
    body = test::find_chunk(chunks, "ORSN").body;
    header = decode_manifest(body)->header;
  }
};

// The clip of `stretch` cut from the recording `source` (whose chunks start at base_chunk of the
// original), as the tool writes it: head, the audio, tail.
ByteVec cut(const ByteVec& source, std::uint32_t base_chunk, const Stretch& stretch,
            const ByteVec& seal_body) {
  const auto parsed = wav::parse(source).value();
  const auto clip = plan_clip(parsed.format(), base_chunk, stretch, 100, seal_body).value();
  ByteVec out = clip.head;
  const auto audio = parsed.data.subspan(static_cast<std::size_t>(clip.audio_offset),
                                         static_cast<std::size_t>(clip.audio_len));
  out.insert(out.end(), audio.begin(), audio.end());
  out.insert(out.end(), clip.tail.begin(), clip.tail.end());
  return out;
}

// The clip verified, with the original's speaker pinned or not.
Report verify_clip(const ByteVec& clip, bool pinned = true) {
  const std::vector<crypto::PublicKey> pins = {test::kPublicKey};
  auto report = verify_excerpt_wav(
      clip, {.circle_keys = {},
             .pinned_public_keys = pinned ? std::span(pins) : std::span(pins).first(0)});
  EXPECT_TRUE(report.has_value() && report->has_value());
  return report.value().value_or(Report{});
}

TEST(ExcerptProof, ReadsWhatIsWrittenAndRefusesTheRest) {
  const Original o;
  const ByteVec proof = encode_excerpt({.first_chunk = 1, .n_chunks = 2, .seal_body = o.body});
  ASSERT_EQ(proof.size(), kExcerptHeaderLen + o.body.size());
  ByteVec head = test::hex("4f525358 01 00000001 00000002 0000");
  head.push_back(static_cast<std::uint8_t>(o.body.size() >> 8));
  head.push_back(static_cast<std::uint8_t>(o.body.size()));
  EXPECT_EQ(ByteVec(proof.begin(), proof.begin() + 17), head);
  const auto read = read_excerpt(proof);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->first_chunk, 1u);
  EXPECT_EQ(read->n_chunks, 2u);
  EXPECT_EQ(ByteVec(read->seal_body.begin(), read->seal_body.end()), o.body);

  const auto with = [&](std::size_t at, std::uint8_t value) {
    ByteVec b = proof;
    b[at] = value;
    return b;
  };
  ByteVec longer = proof;
  longer.push_back(0);
  const struct {
    const char* name;
    ByteVec bytes;
    ExcerptError want;
  } cases[] = {
      {"empty", {}, ExcerptError::Malformed},
      {"the seal chunk's magic", with(3, 'N'), ExcerptError::Malformed},
      {"the magic alone", ByteVec(proof.begin(), proof.begin() + 4), ExcerptError::Malformed},
      {"version 0", with(4, 0), ExcerptError::UnsupportedVersion},
      {"version 2, nothing after it", test::hex("4f525358 02"), ExcerptError::UnsupportedVersion},
      {"no chunks", with(12, 0), ExcerptError::Malformed},
      {"cut short", ByteVec(proof.begin(), proof.end() - 1), ExcerptError::Malformed},
      {"a byte after it", longer, ExcerptError::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_excerpt(c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(Widen, TakesTheWholeChunksThatHoldASpan) {
  const Original o;  // 3 chunks: frames 0-99, 100-199, 200-249
  const struct {
    std::uint32_t base;
    std::uint64_t n_frames, from, to;
    std::optional<std::uint32_t> first, count;
    std::uint64_t from_frame = 0, to_frame = 0;
  } cases[] = {
      {0, 250, 0, 250, 0, 3, 0, 250},
      {0, 250, 100, 200, 1, 1, 100, 200},  // exactly one chunk
      {0, 250, 150, 201, 1, 2, 100, 250},  // widened both ways, to the short last chunk
      {0, 250, 249, 250, 2, 1, 200, 250},
      {1, 150, 0, 1, 1, 1, 100, 200},  // in an excerpt that starts at chunk 1
      {1, 150, 120, 150, 2, 1, 200, 250},
      {0, 250, 100, 100, std::nullopt, std::nullopt},  // an empty span
      {0, 250, 200, 251, std::nullopt, std::nullopt},  // past the end
      {2, 150, 0, 150, std::nullopt, std::nullopt},    // chunks the seal does not have
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << ": " << c.from << "-" << c.to);
    const auto s = widen(o.header, c.base, c.n_frames, c.from, c.to);
    ASSERT_EQ(s.has_value(), c.first.has_value());
    if (!s) continue;
    EXPECT_EQ(s->first_chunk, *c.first);
    EXPECT_EQ(s->n_chunks, *c.count);
    EXPECT_EQ(s->from_frame, c.from_frame);
    EXPECT_EQ(s->to_frame, c.to_frame);
    EXPECT_EQ(s->of_frames, 250u);
    EXPECT_EQ(s->of_chunks, 3u);
  }
}

TEST(Excerpt, IsCheckedAgainstTheChunksItNames) {
  const Original o;
  const Stretch last_two = *stretch_of(o.header, 1, 2);
  const ByteVec clip = cut(o.sealed, 0, last_two, o.body);
  const auto parsed = wav::parse(clip);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->format().n_frames, 150u);
  // The audio of those chunks exactly, and a reader of seal chunks alone finds none.
  const auto whole = wav::parse(o.sealed).value();
  EXPECT_TRUE(std::ranges::equal(parsed->data, whole.data.subspan(400)));
  EXPECT_FALSE(parsed->seal.has_value());
  EXPECT_EQ(verify_wav(clip, {}).value().reason, Reason::NoManifest);
  // Nor is a file that is no excerpt taken for one.
  EXPECT_EQ(verify_excerpt_wav(o.wav, {}).value(), std::nullopt);
  EXPECT_EQ(verify_excerpt_wav(o.sealed, {}).value(), std::nullopt);

  const Report ok = verify_clip(clip);
  EXPECT_EQ(ok.check, SealCheck::Valid);
  EXPECT_EQ(ok.reason, Reason::None);
  EXPECT_EQ(ok.n_chunks, 2u);
  EXPECT_EQ(ok.created_unix, 1'700'000'000u);
  const Report untrusted = verify_clip(clip, false);
  EXPECT_EQ(untrusted.reason, Reason::UntrustedKey);
  EXPECT_EQ(untrusted.n_chunks, 2u);  // the excerpt's, not the original's 3

  // One sample of the excerpt's last chunk (the original's chunk 2) changed.
  ByteVec edited = clip;
  edited[44 + 4 * 120] ^= 1;
  const Report modified = verify_clip(edited);
  EXPECT_EQ(modified.reason, Reason::Modified);
  EXPECT_EQ(modified.modified_chunks, std::vector<std::uint32_t>{1});

  // The same audio claimed to be other chunks, or chunks the seal does not have.
  const auto claiming = [&](std::uint32_t first, std::uint32_t n) {
    ByteVec out = clip;
    const std::size_t proof_at = 44 + 600 + 8;
    for (int i = 0; i < 4; ++i) {
      const auto at = static_cast<std::size_t>(i);
      out[proof_at + 5 + at] = static_cast<std::uint8_t>(first >> (24 - 8 * i));
      out[proof_at + 9 + at] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    }
    return out;
  };
  EXPECT_EQ(verify_clip(claiming(0, 2)).reason, Reason::FormatChanged);  // 200 frames, not 150
  EXPECT_EQ(verify_clip(claiming(2, 2)).reason, Reason::Malformed);
  EXPECT_EQ(verify_clip(claiming(2, 1)).reason, Reason::FormatChanged);
  // A damaged seal inside the proof is judged as a seal chunk is.
  ByteVec forged = clip;
  forged[44 + 600 + 8 + 17 + 60] ^= 1;  // a digest
  const Report bad = verify_clip(forged);
  EXPECT_EQ(bad.reason, Reason::BadSignature);
  EXPECT_EQ(bad.n_chunks, 2u);  // still the excerpt's count, not the original's
}

// `wav` with a chunk of `id` and `body` after its others, its RIFF size made right.
ByteVec with_chunk(ByteVec wav, const char* id, const ByteVec& body) {
  wav.insert(wav.end(), id, id + 4);
  for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
  wav.insert(wav.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) wav.push_back(0);
  const std::size_t riff = wav.size() - 8;
  for (int i = 0; i < 4; ++i) wav[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  return wav;
}

// verify_step over the whole file as one piece, the audio digested as it asks: the report and
// the place it gives, or nothing when it refuses the file.
std::optional<std::pair<Report, std::optional<ExcerptPlace>>> in_pieces(const ByteVec& wav,
                                                                        const TrustedKeys& trust) {
  const Piece whole{.offset = 0, .bytes = wav};
  std::vector<std::uint8_t> digests;
  for (int round = 0; round < 4; ++round) {
    auto step = verify_step(wav.size(), std::span(&whole, 1), digests, trust);
    if (!step) return std::nullopt;
    if (step->status == VerifyStep::Status::Done) return std::pair(*step->report, step->excerpt);
    EXPECT_EQ(step->status, VerifyStep::Status::NeedDigests);
    const auto audio = bytes::View(wav).subspan(static_cast<std::size_t>(step->audio.offset),
                                                static_cast<std::size_t>(step->audio.len));
    for (const crypto::Digest& d : piece_digests(audio, step->chunk_size, step->first_index)) {
      digests.insert(digests.end(), d.begin(), d.end());
    }
  }
  ADD_FAILURE() << "no end";
  return std::nullopt;
}

// Whole and in pieces, an excerpt is judged alike and placed alike; so are proofs that cannot be
// read: several of them, or one longer than any proof (as the tool judges them, unread, even
// behind a magic and another version).
TEST(Excerpt, IsJudgedAlikeWholeAndInPieces) {
  const Original o;
  const TrustedKeys trust{.circle_keys = {}, .pinned_public_keys = std::span(&test::kPublicKey, 1)};
  const ByteVec clip = cut(o.sealed, 0, *stretch_of(o.header, 1, 2), o.body);
  ByteVec edited = clip;
  edited[44 + 4 * 120] ^= 1;
  const ByteVec proof(clip.begin() + 44 + 600 + 8, clip.end());
  ByteVec too_long = {'O', 'R', 'S', 'X', 2};
  too_long.resize(kMaxExcerptBodyLen + 2);
  const struct {
    const char* name;
    ByteVec wav;
    Reason reason;
    bool placed;
  } cases[] = {
      {"the excerpt", clip, Reason::None, true},
      {"the excerpt, edited", edited, Reason::Modified, true},
      {"two proofs", with_chunk(clip, "ORSX", proof), Reason::Malformed, false},
      {"a proof longer than any", with_chunk(o.wav, "ORSX", too_long), Reason::Malformed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExcerptPlace place;
    const auto whole = verify_excerpt_wav(c.wav, trust, &place);
    ASSERT_TRUE(whole.has_value() && whole->has_value());
    EXPECT_EQ((*whole)->reason, c.reason);
    EXPECT_EQ(place.stretch.has_value(), c.placed);
    const auto pieces = in_pieces(c.wav, trust);
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(pieces->first, **whole);
    ASSERT_TRUE(pieces->second.has_value());
    EXPECT_EQ(pieces->second->stretch, place.stretch);
  }
  // A file that is no excerpt is none in pieces either.
  const auto sealed = in_pieces(o.sealed, trust);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_FALSE(sealed->second.has_value());
  EXPECT_EQ(sealed->first, verify_wav(o.sealed, trust).value());
}

TEST(Excerpt, OfAnExcerptIsCheckedAgainstTheOriginal) {
  const Original o;
  const ByteVec clip = cut(o.sealed, 0, *stretch_of(o.header, 1, 2), o.body);
  // Frames 120-130 of the clip lie in its second chunk, the original's chunk 2.
  const auto s = widen(o.header, 1, 150, 120, 130).value();
  EXPECT_EQ(s.first_chunk, 2u);
  const ByteVec again = cut(clip, 1, s, o.body);
  const Report r = verify_clip(again);
  EXPECT_EQ(r.reason, Reason::None);
  EXPECT_EQ(r.n_frames, 50u);
  EXPECT_EQ(r.n_chunks, 1u);
}

TEST(Excerpt, IsMatchedWithNoKeyAgainstItsChunksAlone) {
  const Original o;
  const ByteVec clip = cut(o.sealed, 0, *stretch_of(o.header, 1, 2), o.body);
  const auto parsed = wav::parse(clip).value();
  const auto differing = [&](std::uint32_t first, std::uint32_t n, const ByteVec& audio_of) {
    const auto p = wav::parse(audio_of).value();
    auto match = begin_match(p.format(), o.body, first, n);
    if (!match) return std::optional<std::vector<std::uint32_t>>();
    std::vector<crypto::Digest> recomputed(static_cast<std::size_t>(match->audio_chunks()));
    crypto::chunk_digests(p.data, match->chunk_size(), match->first_index(), recomputed);
    match->record(0, recomputed);
    return std::optional(match->finish());
  };
  EXPECT_EQ(differing(1, 2, clip), std::vector<std::uint32_t>{});
  ByteVec edited = clip;
  edited[44] ^= 1;
  EXPECT_EQ(differing(1, 2, edited), std::vector<std::uint32_t>{0});
  EXPECT_EQ(begin_match(parsed.format(), o.body, 0, 2).error(), MatchRefusal::FormatDiffers);
  EXPECT_EQ(begin_match(parsed.format(), o.body, 2, 2).error(), MatchRefusal::Malformed);
}

}  // namespace
}  // namespace orsena::core::file
