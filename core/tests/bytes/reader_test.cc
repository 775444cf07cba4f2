#include "bytes/reader.h"

#include <gtest/gtest.h>

#include <array>

#include "bytes/writer.h"

namespace orsena::core::bytes {
namespace {

TEST(Reader, ReadsIntegersInBothByteOrders) {
  const std::array<std::uint8_t, 8> in{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  Reader be(in);
  EXPECT_EQ(be.u32be(), 0x01020304u);
  EXPECT_EQ(be.u16be(), 0x0506u);
  EXPECT_EQ(be.remaining(), 2u);
  Reader le(in);
  EXPECT_EQ(le.u32le(), 0x04030201u);
  EXPECT_EQ(le.u16le(), 0x0605u);
  Reader wide(in);
  EXPECT_EQ(wide.u64be(), 0x0102030405060708ull);
  EXPECT_TRUE(wide.empty());
}

TEST(Reader, RefusesToReadPastTheEndAndConsumesNothing) {
  const std::array<std::uint8_t, 3> in{0xFF, 0xFF, 0xFF};
  Reader r(in);
  EXPECT_FALSE(r.u32be());
  EXPECT_EQ(r.remaining(), 3u);
  EXPECT_FALSE(r.bytes(4));
  auto view = r.bytes(3);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->data(), in.data());  // a view, not a copy
  EXPECT_FALSE(r.u8());
  Reader neg(in);
  ASSERT_TRUE(neg.skip(0));
  EXPECT_FALSE(neg.i32be());
}

TEST(Writer, StopsAtCapacityAndStaysFailed) {
  std::array<std::uint8_t, 6> out{};
  Writer w(out);
  w.u32be(0x0A0B0C0D);
  w.u32le(1);  // does not fit
  w.u8(7);     // fits, but the writer has already failed
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.written(), 4u);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[4], 0);
}

}  // namespace
}  // namespace orsena::core::bytes
