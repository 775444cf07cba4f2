// Encoding results and errors: exact bytes for every result type, and the count limit.

#include "wire/encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wire_encode.h"

namespace orsena::ffi::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::encode;

// Joins the pieces in order, so an expected buffer reads field by field, literal bytes beside
// ascii() text or a key.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// One byte per character, with no count and no terminator. The caller writes the count in front:
// "modified" needs {0, 0, 0, 8} before it.
Bytes ascii(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Encodes and sizes the value in two separate calls and compares them, so each test that goes
// through here also pins encoded_size. If either call fails the result is empty, which matches
// none of the expected buffers below.
template <class T>
Bytes encoded(const T& value) {
  auto out = encode(value);
  EXPECT_TRUE(out);
  auto size = encoded_size(value);
  EXPECT_TRUE(size);
  // EXPECT_TRUE records a failure and carries on, so this guard has to stand before either result
  // is dereferenced.
  if (!out || !size) return {};
  EXPECT_EQ(out->size(), *size) << "sizing is exact";
  return *out;
}

TEST(EncodeByteString, CarriesItsCount) {
  EXPECT_EQ(encoded(orsena::core::bytes::View()), (Bytes{0, 0, 0, 0}));
  const Bytes key(32, 0x11);
  // 32 is 0x20 and lands in the last of the four count bytes, which pins the count as big-endian.
  EXPECT_EQ(encoded(orsena::core::bytes::View(key)), cat({{0, 0, 0, 0x20}, key}));
}

TEST(EncodeVerdict, IsTheIndexCountedFromOne) {
  EXPECT_EQ(encoded(types::Verdict::Verified), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(encoded(types::Verdict::Unsealed), (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(encoded(types::Verdict::Warning), (Bytes{0, 0, 0, 3}));
  EXPECT_EQ(encoded(types::Verdict::Alert), (Bytes{0, 0, 0, 4}));
}

TEST(EncodeError, IsVariantIndexThenReason) {
  // The reason is 18 characters, 0x12, so the whole is 4 (variant index) + 4 (count) + 18 = 26
  // bytes.
  const Bytes file = encoded(types::OrsenaError::file("the audio is empty"));
  EXPECT_EQ(file, cat({{0, 0, 0, 2, 0, 0, 0, 0x12}, ascii("the audio is empty")}));
  EXPECT_EQ(file.size(), 26u);
  EXPECT_EQ(encoded(types::OrsenaError::invalid_argument("")), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
}

// The 36 is 4 for check, 4 for the reason's count, 4 for four absent tags, 4 + 2 + 8 for rate,
// channels and frames, 2 for two more tags, 3 booleans, 4 for an empty list's count and 1 for the
// last tag.
TEST(EncodeReport, WithEveryOptionalAbsentIs36BytesPlusTheReason) {
  types::Report r;
  r.check = types::SealCheck::Absent;
  r.reason = core::file::Reason::NoManifest;
  r.sample_rate = 48000;  // 00 00 BB 80
  r.channels = 2;
  r.n_frames = 0x0102030405060708;
  const Bytes out = encoded(r);
  EXPECT_EQ(out.size(), 36u + 11);
  EXPECT_EQ(out, cat({{0, 0, 0, 4},  // check
                      {0, 0, 0, 11},
                      ascii("no_manifest"),      // reason
                      {0},                       // mode
                      {0},                       // key_id
                      {0},                       // created_unix
                      {0},                       // counter
                      {0, 0, 0xBB, 0x80},        // sample_rate
                      {0, 2},                    // channels
                      {1, 2, 3, 4, 5, 6, 7, 8},  // n_frames
                      {0},                       // chunk_frames
                      {0},                       // n_chunks
                      {0, 0, 0},                 // authenticated, valid, matches
                      {0, 0, 0, 0},              // modified_chunks
                      {0}}));                    // embedded_public_key
}

TEST(EncodeReport, WithEveryFieldPresentIsInFieldOrder) {
  types::Report r;
  r.check = types::SealCheck::Invalid;
  r.reason = core::file::Reason::Modified;
  r.mode = core::file::SealMode::Public;
  // The wide values differ in their high digit (A, B, C, D) and count up byte by byte, so a field
  // out of place or with its bytes reversed shows in the failure output.
  r.key_id = 0xA1A2A3A4;
  r.created_unix = 0xB1B2B3B4B5B6B7B8;
  r.counter = 0xC1C2C3C4;
  r.sample_rate = 16000;  // 00 00 3E 80
  r.channels = 0x0102;
  r.n_frames = 7;
  r.chunk_frames = 0xD1D2D3D4;
  r.n_chunks = 3;
  r.authenticated = false;
  r.authenticator_valid = true;
  r.content_matches = false;
  r.modified_chunks = {0, 2};
  r.embedded_public_key.emplace();
  r.embedded_public_key->fill(0xEE);
  const Bytes out = encoded(r);
  // Of the 106, the present key takes 37: tag, four-byte count, 32 bytes. The mode takes 11: tag,
  // count, "public". With 8 for "modified" and 4 for each of two chunk indices, the total is 122.
  EXPECT_EQ(out.size(), 106u + 8 + 4 * r.modified_chunks.size());
  EXPECT_EQ(out, cat({{0, 0, 0, 2},
                      {0, 0, 0, 8},
                      ascii("modified"),
                      {1, 0, 0, 0, 6},
                      ascii("public"),
                      {1, 0xA1, 0xA2, 0xA3, 0xA4},
                      {1, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8},
                      {1, 0xC1, 0xC2, 0xC3, 0xC4},
                      {0, 0, 0x3E, 0x80},
                      {1, 2},
                      {0, 0, 0, 0, 0, 0, 0, 7},
                      {1, 0xD1, 0xD2, 0xD3, 0xD4},
                      {1, 0, 0, 0, 3},
                      {0, 1, 0},
                      {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2},
                      {1, 0, 0, 0, 0x20},
                      Bytes(32, 0xEE)}));
}

// count() takes the number alone, so the limit is tested without a buffer of two gigabytes.
TEST(EncodeCount, StopsAtTwoTo31MinusOne) {
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(count(kMaxCount), 0x7FFFFFFF);
  auto over = count(kMaxCount + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().fault, Fault::CountTooLarge);
  EXPECT_EQ(message(over.error()), "length 2147483648 does not fit in a signed 32-bit count");
}

}  // namespace
}  // namespace orsena::ffi::wire
