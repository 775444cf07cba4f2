// Decoding argument buffers: each table row is a byte fixture and the exact outcome, so the
// order of the checks shows in which message wins.

#include "wire/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/wire_encode.h"
#include "wire/encode.h"

namespace orsena::ffi::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins head, n copies of fill and tail, so a row can hold a long body without spelling it out:
// with({0, 0, 0, 3}, 3, 7) gives seven bytes, a count of 3 and then three sevens. head is taken by
// value and grown in place, which lets calls nest, one result being the head of the next.
Bytes with(Bytes head, std::size_t n, std::uint8_t fill, Bytes tail = {}) {
  head.insert(head.end(), n, fill);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// "ok" or the decoding message.
template <class T>
std::string outcome(const Bytes& bytes) {
  // The decoded value is dropped here, so an "ok" row proves only that the bytes were accepted.
  // What they decode to is checked by the separate EXPECT_EQ lines of each test.
  auto v = decode<T>(bytes);
  return v ? "ok" : message(v.error());
}

// One table row. rule is the label shown when the row fails; outcome is compared as a whole
// string, so the numbers inside a message count as well.
struct Case {
  const char* rule;
  Bytes bytes;
  std::string outcome;
};

// T does not appear in the parameters, so it cannot be deduced and each call has to name the type
// to decode.
template <class T>
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the row's rule to a failure message, since all rows fail on the same source line.
    // EXPECT rather than ASSERT lets the remaining rows run.
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(outcome<T>(c.bytes), c.outcome);
  }
}

TEST(DecodeByteString, ChecksCountThenBytesThenEnd) {
  // The count is four big-endian bytes, and messages give the bytes left at the failing read, not
  // the buffer's size. In the last row the count 0x20 takes 32 of the 33 bytes, so one is junk.
  run<orsena::core::bytes::View>({
      {"empty string", {0, 0, 0, 0}, "ok"},
      {"32-byte key", with({0, 0, 0, 0x20}, 32, 0xAB), "ok"},
      {"nothing at all", {}, "not enough bytes remaining in buffer (0 < 4)"},
      {"half a count", {0, 0}, "not enough bytes remaining in buffer (2 < 4)"},
      {"three bytes of count", {0, 0, 0}, "not enough bytes remaining in buffer (3 < 4)"},
      // a short body fails at its first missing byte, whatever the declared count
      {"declared 5, has 2", {0, 0, 0, 5, 1, 2}, "not enough bytes remaining in buffer (0 < 1)"},
      {"declared 2, has 1", {0, 0, 0, 2, 1}, "not enough bytes remaining in buffer (0 < 1)"},
      {"declared 2^31-1, has 0",
       {0x7F, 0xFF, 0xFF, 0xFF},
       "not enough bytes remaining in buffer (0 < 1)"},
      // the count is signed
      {"top bit set", {0x80, 0, 0, 0}, "number too small to fit in target type"},
      {"minus one", {0xFF, 0xFF, 0xFF, 0xFF}, "number too small to fit in target type"},
      {"a byte after the value",
       {0, 0, 0, 0, 0},
       "junk data left in buffer after lifting (count: 1)"},
      {"33 bytes declared 32", with({0, 0, 0, 0x20}, 33, 1),
       "junk data left in buffer after lifting (count: 1)"},
  });
}

TEST(DecodeByteString, IsAViewIntoTheArgumentBytes) {
  // The buffer is a named variable because the decoded view points into it and must not outlive
  // it.
  const Bytes in = with({0, 0, 0, 3}, 3, 7);
  auto v = decode<orsena::core::bytes::View>(in);
  ASSERT_TRUE(v);
  // Equal pointers, not just equal contents, are what rule out a copy; the 4 skips the count.
  EXPECT_EQ(v->data(), in.data() + 4);
  EXPECT_EQ(v->size(), 3u);
}

TEST(DecodeSealMode, ChecksLengthThenIndexThenEnd) {
  // The index is a signed big-endian 32-bit number. {1, 0, 0, 1} is 16777216 + 1, which a decoder
  // looking at the last byte alone would take for Circle.
  run<types::SealMode>({
      {"Circle", {0, 0, 0, 1}, "ok"},
      {"Public", {0, 0, 0, 2}, "ok"},
      {"index 0", {0, 0, 0, 0}, "Invalid SealMode enum value: 0"},
      {"index 3", {0, 0, 0, 3}, "Invalid SealMode enum value: 3"},
      {"index as signed", {0xFF, 0xFF, 0xFF, 0xFF}, "Invalid SealMode enum value: -1"},
      {"most negative", {0x80, 0, 0, 0}, "Invalid SealMode enum value: -2147483648"},
      {"index 2^24 + 1", {1, 0, 0, 1}, "Invalid SealMode enum value: 16777217"},
      {"nothing at all", {}, "not enough bytes remaining in buffer (0 < 4)"},
      {"three bytes", {0, 0, 0}, "not enough bytes remaining in buffer (3 < 4)"},
      {"junk after Public", {0, 0, 0, 2, 0}, "junk data left in buffer after lifting (count: 1)"},
      // the index is tested before what follows it
      {"bad index and junk", {0, 0, 0, 3, 0, 0}, "Invalid SealMode enum value: 3"},
  });
  // The rows accept both indexes without telling them apart; these lines would fail if the two
  // modes were swapped.
  EXPECT_EQ(decode<types::SealMode>(Bytes{0, 0, 0, 1}), types::SealMode::Circle);
  EXPECT_EQ(decode<types::SealMode>(Bytes{0, 0, 0, 2}), types::SealMode::Public);
}

TEST(DecodeSealCheck, ChecksLengthThenIndexThenEnd) {
  // Same checks as for SealMode, with 1 to 4 accepted. {0, 0, 0, 5, 0} breaks two rules, and the
  // index message wins because the end of the buffer is looked at last.
  run<types::SealCheck>({
      {"Valid", {0, 0, 0, 1}, "ok"},
      {"Absent", {0, 0, 0, 4}, "ok"},
      {"index 0", {0, 0, 0, 0}, "Invalid SealCheck enum value: 0"},
      {"index 5", {0, 0, 0, 5}, "Invalid SealCheck enum value: 5"},
      {"index as signed", {0xFF, 0xFF, 0xFF, 0xFE}, "Invalid SealCheck enum value: -2"},
      {"three bytes", {0, 0, 0}, "not enough bytes remaining in buffer (3 < 4)"},
      {"junk", {0, 0, 0, 1, 0}, "junk data left in buffer after lifting (count: 1)"},
      {"bad index and junk", {0, 0, 0, 5, 0}, "Invalid SealCheck enum value: 5"},
  });
  // The wire counts the variants from 1, in declaration order.
  EXPECT_EQ(decode<types::SealCheck>(Bytes{0, 0, 0, 1}), types::SealCheck::Valid);
  // Moving an enumerator in the declaration without changing the wire index would show up here,
  // while the table above would still pass.
  EXPECT_EQ(decode<types::SealCheck>(Bytes{0, 0, 0, 2}), types::SealCheck::Invalid);
  EXPECT_EQ(decode<types::SealCheck>(Bytes{0, 0, 0, 3}), types::SealCheck::UnknownKey);
  EXPECT_EQ(decode<types::SealCheck>(Bytes{0, 0, 0, 4}), types::SealCheck::Absent);
}

TEST(DecodeContact, ReadsTagThenBothFlagsThenEnd) {
  using OptContact = std::optional<types::Contact>;
  // Tag 0 ends the value after one byte, so the second byte of {0, 0} is already junk. Tag 1 is
  // followed by always_seals and then strict, each of which must be 0 or 1.
  run<OptContact>({
      {"absent", {0}, "ok"},
      {"present", {1, 1, 0}, "ok"},
      {"nothing at all", {}, "not enough bytes remaining in buffer (0 < 1)"},
      {"tag 2", {2}, "unexpected tag byte for Option"},
      {"tag 255 before anything else", {0xFF, 1, 0}, "unexpected tag byte for Option"},
      {"always_seals 2", {1, 2, 0}, "unexpected byte for Boolean"},
      {"strict 2", {1, 0, 2}, "unexpected byte for Boolean"},
      {"tag only", {1}, "not enough bytes remaining in buffer (0 < 1)"},
      {"missing strict", {1, 1}, "not enough bytes remaining in buffer (0 < 1)"},
      {"absent, then junk", {0, 0}, "junk data left in buffer after lifting (count: 1)"},
      {"present, then junk", {1, 1, 1, 7, 7}, "junk data left in buffer after lifting (count: 2)"},
  });
  // There are two layers here: value() takes the result of a decode that succeeded, and the
  // optional inside it is empty because the contact is absent.
  EXPECT_EQ(decode<OptContact>(Bytes{0}).value(), OptContact());
  // The two flags differ in this line and are reversed in the next, so reading them in the wrong
  // order would fail.
  EXPECT_EQ(decode<OptContact>(Bytes{1, 1, 0}).value(), OptContact(types::Contact{true, false}));
  EXPECT_EQ(decode<OptContact>(Bytes{1, 0, 1}).value(), OptContact(types::Contact{false, true}));
}

TEST(DecodeTrust, ReadsItsThreeFieldsInOrder) {
  // The order is optional circle key, four-byte id, optional pinned key, so the shortest buffer is
  // 1 + 4 + 1 = 6 bytes, and the junk row has seven. In "half an id" the tag is already consumed,
  // hence 2 < 4 and not 3 < 4.
  run<types::Trust>({
      {"no keys", {0, 0x0A, 0x0B, 0x0C, 0x0D, 0}, "ok"},
      {"pinned key", with({0, 0x0A, 0x0B, 0x0C, 0x0D, 1, 0, 0, 0, 0x20}, 32, 0x55), "ok"},
      // lengths are verify_wav's business, not the decoder's
      {"31-byte circle key", with({1, 0, 0, 0, 0x1F}, 31, 1, {0, 0, 0, 0, 0}), "ok"},
      {"nothing at all", {}, "not enough bytes remaining in buffer (0 < 1)"},
      {"ends after the first field", {0}, "not enough bytes remaining in buffer (0 < 4)"},
      {"half an id", {0, 0x0A, 0x0B}, "not enough bytes remaining in buffer (2 < 4)"},
      {"no pinned tag",
       {0, 0x0A, 0x0B, 0x0C, 0x0D},
       "not enough bytes remaining in buffer (0 < 1)"},
      {"circle tag 2", {2}, "unexpected tag byte for Option"},
      {"pinned tag 2", {0, 0, 0, 0, 0, 2}, "unexpected tag byte for Option"},
      {"circle key count negative", {1, 0x80, 0, 0, 0}, "number too small to fit in target type"},
      {"pinned key cut short",
       {0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1},
       "not enough bytes remaining in buffer (0 < 1)"},
      {"junk", {0, 0, 0, 0, 0, 0, 0}, "junk data left in buffer after lifting (count: 1)"},
  });
}

TEST(DecodeTrust, KeysAreViewsAndTheIdIsBigEndian) {
  // Offsets in this buffer: tag 0, count 1 to 4, circle key 5 and 6, id 7 to 10, tag 11, count 12
  // to 15, pinned key 16 to 18. The pointer checks below use the 5 and the 16.
  const Bytes in =
      with(with({1, 0, 0, 0, 2}, 2, 0xCC, {0x0A, 0x0B, 0x0C, 0x0D, 1, 0, 0, 0, 3}), 3, 0xDD);
  auto t = decode<types::Trust>(in);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->circle_key);
  EXPECT_EQ(t->circle_key->data(), in.data() + 5);
  EXPECT_EQ(t->circle_key->size(), 2u);
  // Four different bytes make the order visible: read little-endian they would give 0x0D0C0B0A.
  EXPECT_EQ(t->circle_key_id, 0x0A0B0C0Du);
  ASSERT_TRUE(t->pinned_public_key);
  EXPECT_EQ(t->pinned_public_key->data(), in.data() + 16);
  EXPECT_EQ(t->pinned_public_key->size(), 3u);

  // The argument is a temporary that ends with this statement. Neither key is present, so bare
  // holds no view into it.
  auto bare = decode<types::Trust>(Bytes{0, 0x0A, 0x0B, 0x0C, 0x0D, 0});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->circle_key);
  EXPECT_FALSE(bare->pinned_public_key);
}

}  // namespace
}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {
namespace {

using test::encode;

// A verification with every optional part present, as verify_with can give it.
types::Verification full_verification() {
  types::Verification v;
  core::file::Report& r = v.report;
  r.check = core::file::SealCheck::Invalid;
  r.reason = core::file::Reason::Modified;
  r.mode = core::file::SealMode::Public;
  r.key_id = 0x27df8c06;
  r.created_unix = 1'700'000'000;
  r.counter = 7;
  r.sample_rate = 44100;
  r.channels = 0x0102;  // both bytes of the u16 matter
  // The ull makes this a 64-bit product. 264600 frames at 44100 a chunk are the six chunks set
  // below.
  r.n_frames = 44100ull * 6;
  r.chunk_frames = 44100;
  r.n_chunks = 6;
  r.authenticated = true;
  r.authenticator_valid = true;
  r.modified_chunks = {1, 2, 5};
  // The optional must hold an array before its size can be read. Its bytes become 0, 1, 2 and so
  // on, a run that RefusesNamesAndKeysNoReportHas searches for in the encoding.
  r.embedded_public_key.emplace();
  for (std::size_t i = 0; i < r.embedded_public_key->size(); ++i) {
    (*r.embedded_public_key)[i] = static_cast<std::uint8_t>(i);
  }
  v.verdict = types::Verdict::Alert;
  v.contact = "Zoë";
  v.sealed_by = {"Zoë", "Team"};
  v.refuted_claim = "Bob";
  // Chunks 1 to 2 cover frames 44100 to 3 * 44100 = 132300, or 1000 to 3000 ms. The second range
  // leaves its last value empty, so both states of that optional are encoded.
  v.modified_ranges = {{{1, 2, 44100, 132300}, 1000, 3000}, {{5, 5, 220500, 264600}, 5000, std::nullopt}};
  types::ExcerptPlace e;
  // The numbers agree with each other: 2 * 44100 = 88200, (2 + 6) * 44100 = 352800 and 10 * 44100
  // = 441000, which is also 2000 ms into 10000.
  e.stretch = core::file::Stretch{2, 6, 10, 88200, 352800, 441000};
  e.start_ms = 2000;
  e.of_ms = 10000;
  // Copies the ranges, so it has to come after they are set on v.
  e.modified_ranges = v.modified_ranges;
  v.excerpt = e;
  return v;
}

// What json_line is given back is what verify_with gave: every field read in its order.
TEST(DecodeVerification, ReadsBackWhatIsEncoded) {
  const types::Verification v = full_verification();
  auto bytes = encode(v);
  ASSERT_TRUE(bytes);
  auto back = decode<types::Verification>(*bytes);
  ASSERT_TRUE(back) << message(back.error());
  auto again = encode(*back);
  ASSERT_TRUE(again);
  // Comparing two encodings covers the encoded fields without comparing the structs. The checks
  // after it look at single decoded values directly.
  EXPECT_EQ(*again, *bytes);
  EXPECT_EQ(back->report.reason, core::file::Reason::Modified);
  EXPECT_EQ(back->report.mode, core::file::SealMode::Public);
  EXPECT_EQ(back->report.channels, 0x0102);

  // The opposite case to full_verification: optionals left empty must come back empty, not as a
  // present default.
  types::Verification plain;  // no seal decoded, nothing optional present
  plain.report.reason = core::file::Reason::NoManifest;
  plain.report.check = core::file::SealCheck::Absent;
  auto bare = encode(plain);
  ASSERT_TRUE(bare);
  auto bare_back = decode<types::Verification>(*bare);
  ASSERT_TRUE(bare_back);
  EXPECT_FALSE(bare_back->report.mode);
  EXPECT_FALSE(bare_back->excerpt);
}

TEST(DecodeVerification, RefusesNamesAndKeysNoReportHas) {
  const std::string refused = "a Report's reason or mode is not one of the names a report has";
  types::Verification v = full_verification();
  auto bytes = encode(v);
  ASSERT_TRUE(bytes);
  // The reason travels as its name, "modified", just after the check's index.
  Bytes renamed = *bytes;
  // The check's index takes bytes 0 to 3 and the name's count 4 to 7, so the eight letters start
  // at 8. The assertion stops the test if that layout moves, before the wrong byte is changed.
  ASSERT_EQ(std::string(renamed.begin() + 8, renamed.begin() + 16), "modified");
  // Only the case changes. The length stays the same, so the fields behind it still line up and
  // the name alone is refused.
  renamed[8] = 'M';
  EXPECT_EQ(outcome<types::Verification>(renamed), refused);
  // A key of 31 bytes is no key a report carries: its count and its bytes, one fewer.
  Bytes key_run = {0, 0, 0, 32};
  // Count and key together make a pattern of 36 bytes, used to find the key without fixing its
  // offset.
  for (std::uint8_t i = 0; i < 32; ++i) key_run.push_back(i);
  auto at = std::search(bytes->begin(), bytes->end(), key_run.begin(), key_run.end());
  ASSERT_NE(at, bytes->end());
  // Rebuilds the buffer around a shorter key: what precedes it, a count of 31, its first 31 bytes,
  // then everything behind the 32nd. Count and bytes agree, so the length is the one thing left to
  // refuse.
  Bytes short_key(bytes->begin(), at);
  short_key.insert(short_key.end(), {0, 0, 0, 31});
  short_key.insert(short_key.end(), at + 4, at + 4 + 31);
  short_key.insert(short_key.end(), at + 4 + 32, bytes->end());
  EXPECT_EQ(outcome<types::Verification>(short_key), refused);
  // Two bytes cannot fill the check's four-byte index, so the ordinary length message comes out
  // instead of the refusal.
  EXPECT_EQ(outcome<types::Verification>(Bytes(bytes->begin(), bytes->begin() + 2)),
            "not enough bytes remaining in buffer (2 < 4)");
}

}  // namespace
}  // namespace orsena::ffi::wire
