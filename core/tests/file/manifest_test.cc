/*
 * Holds decode_manifest to its checks and encode_manifest to its byte layout. The bodies for the
 * decoder are written field by field from a RawHeader rather than by the encoder, so a header can
 * carry values that contradict each other or the length of the body. The refusal table changes a
 * consistent body in one respect per case and compares the error; the acceptance table compares
 * the decoded fields and the places in the body that the views point to. The encoder is first
 * compared with literal bytes and then fed back through the decoder, after a tag is added by hand
 * because its output ends with the digests.
 */
#include "file/manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "crypto/sha256.h"
#include "support/append.h"
#include "support/manifest.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;
using test::encode_manifest;
using test::hex;

// Header values as raw bytes, so that the tests can write what the encoder never would.
struct RawHeader {
  // The defaults describe a circle manifest that decodes: 16000 frames in chunks of 8000 make
  // exactly 2 chunks. A case can therefore change one field and know that this field is what the
  // decoder answers to. Changing a default here shifts the arithmetic of the cases below.
  std::uint8_t version = 0;
  std::uint8_t mode = 0;
  std::uint32_t key_id = 0x01020304;
  std::uint64_t created_unix = 1'700'000'000;
  std::uint32_t counter = 7;
  std::uint32_t sample_rate = 8000;
  std::uint16_t channels = 1;
  std::uint16_t bits_per_sample = 16;
  std::uint64_t n_frames = 16000;
  std::uint32_t chunk_frames = 8000;
  std::uint32_t n_chunks = 2;
};

// RFC 8032, section 7.1, TEST 1: the public key.
const crypto::PublicKey kRfcPublicKey = [] {
  // The hex text must give no more than the 32 bytes of the key, since the copy writes as many
  // bytes as were parsed.
  crypto::PublicKey pk{};
  const ByteVec b = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  std::copy(b.begin(), b.end(), pk.begin());
  return pk;
}();

// The identifier of a public key is the first four bytes of its SHA-256, read big-endian. Each of
// the shifted bytes is widened to an unsigned 32-bit value first; otherwise a first byte of 0x80
// or more would be shifted into the sign bit of an int.
std::uint32_t id_of(const crypto::PublicKey& pk) {
  const crypto::Digest d = crypto::sha256({bytes::View(pk)});
  return std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
}

// The header, `n_digests` digests of distinct filler, then `auth_len` authenticator bytes (in
// public mode the RFC key first, then filler).
ByteVec body(const RawHeader& h, std::optional<std::size_t> n_digests = std::nullopt,
             std::optional<std::size_t> auth_len = std::nullopt) {
  ByteVec out;
  // 46 header bytes, 32 for each digest and at most 96 for a default authenticator. This is only a
  // capacity, so a case that asks for fewer digests than n_chunks still gets the shorter body.
  out.reserve(46 + 32 * std::size_t{h.n_chunks} + 96);
  // The order of these appends and the width of each field are the layout itself: 4 + 1 + 1 + 4 +
  // 8 + 4 + 4 + 2 + 2 + 8 + 4 + 4 = 46 bytes. Widening a field of RawHeader would move everything
  // behind it.
  test::append_bytes(out, test::chunk_id("ORSN"));
  out.push_back(h.version);
  out.push_back(h.mode);
  test::append_be(out, h.key_id);
  test::append_be(out, h.created_unix);
  test::append_be(out, h.counter);
  test::append_be(out, h.sample_rate);
  test::append_be(out, h.channels);
  test::append_be(out, h.bits_per_sample);
  test::append_be(out, h.n_frames);
  test::append_be(out, h.chunk_frames);
  test::append_be(out, h.n_chunks);
  // Without an explicit count the digests agree with the header, so the length is right unless a
  // case breaks it on purpose.
  const std::size_t n = n_digests.value_or(h.n_chunks);
  // As 31 is odd, the low byte takes 256 different values before it repeats. The first eight
  // digests therefore differ from one another; they begin 0x01, 0xE1, 0xC1 and so on.
  for (std::size_t i = 0; i < n * 32; ++i) out.push_back(static_cast<std::uint8_t>(i * 31 + 1));
  // 96 is a 32-byte public key and a 64-byte signature, 32 is a circle tag. An unknown mode such
  // as 2 gets the circle length.
  const std::size_t auth = auth_len.value_or(h.mode == 1 ? 96 : 32);
  for (std::size_t i = 0; i < auth; ++i) {
    // The filler never wraps at the default lengths: a tag runs from 0xA0 to 0xBF, a signature
    // from 0xC0 to 0xFF. It is not a real signature, so a public body that decodes also shows that
    // decoding does not verify it.
    out.push_back(h.mode == 1 && i < 32 ? kRfcPublicKey[i] : static_cast<std::uint8_t>(0xA0 + i));
  }
  return out;
}

// The key_id has to be computed from the embedded key, because the decoder refuses a public
// manifest whose two disagree.
RawHeader public_header() {
  RawHeader h;
  h.mode = 1;
  h.key_id = id_of(kRfcPublicKey);
  return h;
}

// Takes the value by copy and returns the changed copy, so that a table entry can be one
// expression and the shared original, such as the valid body, stays as it was for the next entry.
template <typename T>
T with(T value, auto&& change) {
  change(value);
  return value;
}

// The tail is given as numbers because a zero byte inside a plain literal would end the
// string_view there. concat("ORSN", {0}) gives the five bytes 4F 52 53 4E 00.
ByteVec concat(std::string_view text, std::initializer_list<std::uint8_t> tail) {
  ByteVec out;
  out.reserve(text.size() + tail.size());
  for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
  for (std::uint8_t b : tail) out.push_back(b);
  return out;
}

// There are two kinds of refusal here, so the order of the checks shows only where they could both
// apply: a short body with version 1 must be UnsupportedVersion, while a wrong magic in front of
// version 1 must be Malformed.
TEST(DecodeManifest, RefusesInTheOrderOfItsChecks) {
  using enum ManifestRefusal;
  struct Case {
    const char* name;
    ByteVec body;
    ManifestRefusal want;
  };
  // A circle body of 46 + 2 * 32 + 32 = 142 bytes.
  const ByteVec valid = body({});
  const Case cases[] = {
      // Shorter than magic and version.
      {"empty", {}, Malformed},
      {"magic only", concat("ORSN", {}), Malformed},
      // Magic and version 0 but no header: too short once the version is accepted.
      {"magic and version 0", concat("ORSN", {0}), Malformed},
      // The version is judged before the header length.
      {"magic and version 1", concat("ORSN", {1}), UnsupportedVersion},
      {"version 1, whatever follows", with(valid, [](ByteVec& b) { b[4] = 1; }),
       UnsupportedVersion},
      // Any magic byte wrong, even with a bad version behind it.
      {"magic ORSM", concat("ORSM", {1}), Malformed},
      {"magic with lower-case first byte", with(valid, [](ByteVec& b) { b[0] = 'o'; }), Malformed},
      // One byte short of the header.
      {"45-byte header", ByteVec(valid.begin(), valid.begin() + 45), Malformed},
      // An unknown mode is malformed, not a version question.
      {"mode 2", body(with(RawHeader{}, [](RawHeader& h) { h.mode = 2; })), Malformed},
      {"chunk_frames 0", body(with(RawHeader{}, [](RawHeader& h) { h.chunk_frames = 0; })),
       Malformed},
      // The chunk-count bound is checked before the length, whatever the length.
      {"n_chunks above MAX_CHUNKS, short body",
       body(with(RawHeader{},
                 [](RawHeader& h) {
                   // One frame per chunk makes the count agree with the frames, so the division
                   // rule has nothing to object to and the bound is what has to refuse.
                   h.n_frames = MAX_CHUNKS + 1;
                   h.chunk_frames = 1;
                   h.n_chunks = MAX_CHUNKS + 1;
                 }),
            1),
       Malformed},
      {"n_chunks above MAX_CHUNKS, matching body",
       body(with(RawHeader{},
                 [](RawHeader& h) {
                   // The same header with all its digests and a tag behind it: neither the
                   // division nor the length can be the reason here.
                   h.n_frames = MAX_CHUNKS + 1;
                   h.chunk_frames = 1;
                   h.n_chunks = MAX_CHUNKS + 1;
                 })),
       Malformed},
      // n_chunks must be the frame count divided by chunk_frames, rounded up.
      {"16000 frames in 3 chunks", body(with(RawHeader{}, [](RawHeader& h) { h.n_chunks = 3; })),
       Malformed},
      {"16000 frames in 1 chunk", body(with(RawHeader{}, [](RawHeader& h) { h.n_chunks = 1; })),
       Malformed},
      {"16001 frames in 2 chunks",
       body(with(RawHeader{}, [](RawHeader& h) { h.n_frames = 16001; })), Malformed},
      {"chunk_frames above n_frames in 2 chunks",
       body(with(RawHeader{}, [](RawHeader& h) { h.chunk_frames = 20000; })), Malformed},
      // No frames is always malformed, whatever n_chunks says.
      {"0 frames, 0 chunks",
       body(with(RawHeader{},
                 [](RawHeader& h) {
                   // 0 frames divided by 8000 and rounded up is 0 chunks, so this header satisfies
                   // the division rule. It takes a separate rule against empty audio to refuse it.
                   h.n_frames = 0;
                   h.n_chunks = 0;
                 })),
       Malformed},
      {"0 frames, 1 chunk",
       body(with(RawHeader{},
                 [](RawHeader& h) {
                   h.n_frames = 0;
                   h.n_chunks = 1;
                 })),
       Malformed},
      // Exactly one authenticator length per mode, no slack.
      {"circle, 33-byte tag", body({}, std::nullopt, 33), Malformed},
      {"circle, 31-byte tag", body({}, std::nullopt, 31), Malformed},
      {"circle, 96-byte authenticator", body({}, std::nullopt, 96), Malformed},
      {"circle, one digest missing", body({}, 1), Malformed},
      {"public, 32-byte authenticator", body(public_header(), std::nullopt, 32), Malformed},
      // The public key_id must be the embedded key's, checked before any signature.
      {"public, key_id changed", body(with(public_header(), [](RawHeader& h) { h.key_id ^= 1; })),
       Malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = decode_manifest(c.body);
    // Stops at an accepted body, which has no error for the next comparison to read.
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), c.want);
  }
}

TEST(DecodeManifest, AcceptsConsistentManifests) {
  struct Case {
    const char* name;
    RawHeader header;
  };
  const Case cases[] = {
      {"16000 frames in 2 chunks of 8000", {}},
      {"16001 frames in 3 chunks", with(RawHeader{},
                                        [](RawHeader& h) {
                                          // 16001 is two full chunks of 8000 and one frame over,
                                          // which needs a third chunk.
                                          h.n_frames = 16001;
                                          h.n_chunks = 3;
                                        })},
      {"chunk_frames above n_frames in 1 chunk", with(RawHeader{},
                                                      [](RawHeader& h) {
                                                        h.chunk_frames = 20000;
                                                        h.n_chunks = 1;
                                                      })},
      {"MAX_CHUNKS chunks", with(RawHeader{},
                                 [](RawHeader& h) {
                                   // The bound is inclusive: this count passes and one more is
                                   // refused.
                                   h.n_frames = MAX_CHUNKS;
                                   h.chunk_frames = 1;
                                   h.n_chunks = MAX_CHUNKS;
                                 })},
      // The reader judges neither format values nor the circle key_id.
      {"odd format values", with(RawHeader{},
                                 [](RawHeader& h) {
                                   h.sample_rate = 0;
                                   h.channels = 0;
                                   h.bits_per_sample = 24;
                                   h.key_id = 0;
                                 })},
      // Any embedded key decodes as long as key_id is its identifier; the signature decides later.
      {"public, key and key_id consistent", public_header()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body needs a name that outlives the checks, since the decoded manifest points into it.
    const ByteVec b = body(c.header);
    auto m = decode_manifest(b);
    ASSERT_TRUE(m.has_value());
    const RawHeader& h = c.header;
    EXPECT_EQ(m->header.mode, static_cast<SealMode>(h.mode));
    EXPECT_EQ(m->header.key_id, h.key_id);
    EXPECT_EQ(m->header.created_unix, h.created_unix);
    EXPECT_EQ(m->header.counter, h.counter);
    EXPECT_EQ(m->header.sample_rate, h.sample_rate);
    EXPECT_EQ(m->header.channels, h.channels);
    EXPECT_EQ(m->bits_per_sample, h.bits_per_sample);
    EXPECT_EQ(m->header.n_frames, h.n_frames);
    EXPECT_EQ(m->header.chunk_frames, h.chunk_frames);
    EXPECT_EQ(m->header.n_chunks, h.n_chunks);
    // Views into the body, not copies.
    const std::size_t manifest_size = 46 + 32 * std::size_t{h.n_chunks};
    // The manifest is the header and the digests without the authenticator, 110 bytes for 2
    // chunks. These are the bytes that a tag or signature covers, so the view has to begin at the
    // magic.
    EXPECT_EQ(m->manifest_bytes.data(), b.data());
    EXPECT_EQ(m->manifest_bytes.size(), manifest_size);
    EXPECT_EQ(m->digest_list.data(), b.data() + 46);
    EXPECT_EQ(m->digest_list.size(), 32 * std::size_t{h.n_chunks});
    if (h.mode == 0) {
      EXPECT_TRUE(std::equal(m->tag.begin(), m->tag.end(), b.begin() + manifest_size));
    } else {
      // In public mode the key stands between the digests and the signature, hence the 32 bytes
      // skipped for the signature.
      EXPECT_EQ(m->embedded_public_key, kRfcPublicKey);
      EXPECT_TRUE(
          std::equal(m->signature.begin(), m->signature.end(), b.begin() + manifest_size + 32));
    }
  }
}

TEST(EncodeManifest, WritesTheHeaderByteForByte) {
  const Header header{.mode = SealMode::Circle,
                      .key_id = 16'909'060,
                      .created_unix = 1'700'000'000,
                      .counter = 7,
                      .sample_rate = 8000,
                      .channels = 1,
                      .n_frames = 16000,
                      .chunk_frames = 8000,
                      .n_chunks = 2};
  std::vector<crypto::Digest> digests(2);
  digests[0].fill(0xAA);
  digests[1].fill(0xBB);
  const ByteVec out = encode_manifest(header, digests);

  // Written out as a literal so that the encoder and decoder cannot agree on a shared mistake.
  // 16'909'060 is 01 02 03 04, 1'700'000'000 is 65 53 F1 00 and 16000 is 3E 80. The 00 10 after
  // the channels is the 16 bits per sample, which the header above does not set.
  ByteVec want = hex(
      "4F 52 53 4E 00 00 01 02 03 04 00 00 00 00 65 53 F1 00 00 00 00 07 00 00 1F 40 00 01 00 10"
      " 00 00 00 00 00 00 3E 80 00 00 1F 40 00 00 00 02");
  want.insert(want.end(), 32, 0xAA);
  want.insert(want.end(), 32, 0xBB);
  EXPECT_EQ(out, want);
}

TEST(EncodeManifest, DecodesToWhatWasWritten) {
  // The largest values would show a field cut short or written in the wrong width. The frame
  // counts must still agree, or the decoder would refuse: 10 frames by 4 are 3 chunks.
  const Header header{.mode = SealMode::Circle,
                      .key_id = 0xFFFFFFFF,
                      .created_unix = 0xFFFFFFFFFFFFFFFF,
                      .counter = 0xFFFFFFFF,
                      .sample_rate = 48000,
                      .channels = 2,
                      .n_frames = 10,
                      .chunk_frames = 4,
                      .n_chunks = 3};
  std::vector<crypto::Digest> digests(3);
  // Each digest is filled with its own index, so that a swapped or shifted digest shows.
  for (std::size_t i = 0; i < digests.size(); ++i) digests[i].fill(static_cast<std::uint8_t>(i));
  ByteVec b = encode_manifest(header, digests);
  // The decoder wants exactly 32 bytes here but does not judge their value.
  b.insert(b.end(), 32, 0x5C);  // a tag

  auto m = decode_manifest(b);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->header, header);
  EXPECT_EQ(m->bits_per_sample, 16);
  for (std::size_t i = 0; i < digests.size(); ++i) {
    EXPECT_TRUE(std::ranges::equal(m->digest(i), digests[i]));
  }
}

}  // namespace
}  // namespace orsena::core::file
