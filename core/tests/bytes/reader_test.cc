/*
 * Pins down how reads and writes behave at the edges of a buffer. A Reader moves forward over
 * borrowed bytes, and a read that does not fit leaves both its position and the output variable
 * alone, so a caller can still try something shorter. A Writer's failure sticks instead, so one
 * ok() check after a run of calls covers them all. Each test builds its own small arrays, so no
 * state passes between tests.
 */
#include "bytes/reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "bytes/writer.h"

namespace orsena::core::bytes {
namespace {

TEST(Reader, ReadsIntegersInBothByteOrders) {
  const std::array<std::uint8_t, 8> in{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  std::uint32_t u32 = 0;
  std::uint16_t u16 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  // Both reads advance one position: u32be takes bytes 0 to 3, u16be bytes 4 and 5, which leaves
  // 2.
  Reader be(in);
  ASSERT_TRUE(be.u32be(&u32) && be.u16be(&u16));
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(u16, 0x0506u);
  EXPECT_EQ(be.remaining(), 2u);
  Reader le(in);
  ASSERT_TRUE(le.u32le(&u32) && le.u16le(&u16));
  EXPECT_EQ(u32, 0x04030201u);
  EXPECT_EQ(u16, 0x0605u);
  Reader wide(in);
  ASSERT_TRUE(wide.u64be(&u64));
  EXPECT_EQ(u64, 0x0102030405060708ull);
  EXPECT_TRUE(wide.empty());
  // 0xFFFFFFFE is 2^32 - 2, which reads as -2 in two's complement.
  const std::array<std::uint8_t, 4> minus_two{0xFF, 0xFF, 0xFF, 0xFE};
  Reader signed_be(minus_two);
  ASSERT_TRUE(signed_be.i32be(&i32));
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(load_be<std::uint32_t>(std::span(in).first<4>()), 0x01020304u);
  EXPECT_EQ(load_le<std::uint16_t>(std::span(in).last<2>()), 0x0807u);
}

TEST(Reader, AFailedReadConsumesAndWritesNothing) {
  const std::array<std::uint8_t, 3> in{0xFF, 0xFF, 0xFF};
  Reader r(in);
  // Starting from 7 rather than 0 makes a stray zero or 0xFF written by a failed read show up.
  std::uint32_t u32 = 7;
  std::int32_t i32 = 7;
  std::uint8_t u8 = 7;
  View view;
  std::array<std::uint8_t, 4> copied{};
  EXPECT_FALSE(r.u32be(&u32));
  EXPECT_FALSE(r.i32be(&i32));
  EXPECT_FALSE(r.bytes(4, &view));
  EXPECT_FALSE(r.copy(copied));
  EXPECT_FALSE(r.skip(4));
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(i32, 7);
  EXPECT_EQ(copied, (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(r.remaining(), 3u);
  ASSERT_TRUE(r.bytes(3, &view));
  EXPECT_EQ(view.data(), in.data());  // a view, not a copy
  EXPECT_EQ(view.size(), 3u);
  // The view took the last byte, so even one more fails, while skipping nothing still succeeds at
  // the end.
  EXPECT_FALSE(r.u8(&u8));
  EXPECT_EQ(u8, 7);
  EXPECT_TRUE(r.skip(0));
}

TEST(Reader, TakesALengthPrefixedBodyAsAViewOrNothingAtAll) {
  // Size 3, three body bytes, then the next size.
  const std::array<std::uint8_t, 9> in{3, 0, 0, 0, 0xA, 0xB, 0xC, 2, 0};
  Reader r(in);
  View body;
  ASSERT_TRUE(r.u32le_prefixed(&body));
  EXPECT_EQ(body.data(), in.data() + 4);
  EXPECT_EQ(body.size(), 3u);
  // Two bytes of a size only: neither the size nor anything after it is consumed.
  EXPECT_FALSE(r.u32le_prefixed(&body));
  EXPECT_EQ(r.remaining(), 2u);
  // A whole size that promises more than is left.
  const std::array<std::uint8_t, 6> short_body{3, 0, 0, 0, 0xA, 0xB};
  Reader cut(short_body);
  EXPECT_FALSE(cut.u32le_prefixed(&body));
  EXPECT_EQ(cut.remaining(), 6u);
  // Still the view from the first success.
  EXPECT_EQ(body.data(), in.data() + 4);  // untouched
  // An empty body.
  const std::array<std::uint8_t, 4> empty_body{};
  // Four zero bytes are a size of 0, so this succeeds with an empty body; only the return value
  // tells it from a failure.
  Reader none(empty_body);
  ASSERT_TRUE(none.u32le_prefixed(&body));
  EXPECT_TRUE(body.empty());
  EXPECT_TRUE(none.empty());
}

TEST(Writer, StopsAtCapacityAndStaysFailed) {
  std::array<std::uint8_t, 6> out{};
  Writer w(out);
  w.u32be(0x0A0B0C0D);
  // Four of the six bytes are used, so this needs two more than remain; out[4] staying 0 shows
  // that no part of it was written.
  w.u32le(1);  // does not fit
  w.u8(7);     // fits, but the writer has already failed
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.written(), 4u);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[4], 0);
}

TEST(Writer, CountingMeasuresWhatTheSameCallsWrite) {
  const std::array<std::uint8_t, 3> body{1, 2, 3};
  const auto layout = [&](Writer& w) {
    w.u8(1);
    w.u16le(2);
    w.u32be(3);
    w.u64be(4);
    w.bytes(body);
    w.zeros(5);
    w.skip(2);
  };
  Writer counter = Writer::counting();
  layout(counter);
  EXPECT_TRUE(counter.ok());
  EXPECT_EQ(counter.written(), 1u + 2 + 4 + 8 + 3 + 5 + 2);
  // Exactly the counted 1 + 2 + 4 + 8 + 3 + 5 + 2 = 25 bytes, so a call that wrote more than it
  // counted would fail here.
  std::array<std::uint8_t, 25> out{};
  Writer w(out);
  layout(w);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.written(), counter.written());
}

}  // namespace
}  // namespace orsena::core::bytes
