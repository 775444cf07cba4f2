// The frame template itself, with operations made up for the test: what it reports for each
// kind of failure, what it releases, and the zero-copy paths in and out.

#include "boundary/frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "boundary/buffer.h"
#include "boundary/results.h"

namespace orsena::ffi::boundary {
namespace {

using Bytes = std::vector<std::uint8_t>;

ByteBuffer buffer_of(const Bytes& bytes) {
  return OwnedBuffer::copy_of(bytes).release();
}

Bytes take(ByteBuffer b) {
  OwnedBuffer owned = OwnedBuffer::take_over(b);
  return Bytes(owned.bytes().begin(), owned.bytes().end());
}

struct Status {
  CallStatus raw{CALL_SUCCESS, {0, 0, nullptr}};
  ~Status() {
    if (raw.code != CALL_SUCCESS) (void)take(raw.error_buf);
  }
  std::string message() {
    EXPECT_EQ(raw.code, CALL_INTERNAL_ERROR);
    Bytes b = take(raw.error_buf);
    raw = CallStatus{CALL_SUCCESS, {0, 0, nullptr}};
    return std::string(b.begin(), b.end());
  }
};

TEST(Frame, ReportsEveryKindOfFailureWithItsTextOrUnknownPanic) {
  struct Case {
    const char* rule;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"internal failure with text", [] { raise("the encoder lost count"); },
       "the encoder lost count"},
      // a failure that carries no text at all
      {"internal failure without text", [] { raise(""); }, "Unknown panic!"},
      {"standard exception", [] { throw std::runtime_error("boom"); }, "boom"},
      {"standard exception without text", [] { throw std::runtime_error(""); }, "Unknown panic!"},
      {"something that is not an exception", [] { throw 42; }, "Unknown panic!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    testing::internal::CaptureStderr();
    const std::uint32_t id = call(&st.raw, [&]() -> std::uint32_t {
      c.fail();
      return 7;
    });
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(st.message(), c.message);
    // The diagnostic names the message and a place in the source: where the failure was
    // raised, or where the frame was entered for failures that carry no place. The place is
    // the path inside the repository, which says nothing of the machine the build ran on.
    EXPECT_NE(diagnostic.find(c.message), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find(" at ffi/tests/boundary/frame_test.cc:"), std::string::npos)
        << diagnostic;
  }
}

TEST(Frame, SuccessWritesNothingIntoTheStatus) {
  const ByteBuffer sentinel{3, 3, reinterpret_cast<std::uint8_t*>(std::uintptr_t{16})};
  CallStatus st{CALL_SUCCESS, sentinel};
  EXPECT_EQ(call(&st, [] { return std::uint32_t{9}; }), 9u);
  call(&st, [] {});
  EXPECT_EQ(st.code, CALL_SUCCESS);
  EXPECT_EQ(st.error_buf.data, sentinel.data);
  EXPECT_EQ(st.error_buf.len, sentinel.len);
}

TEST(Frame, AnOrsenaErrorIsCode1WithTheEncodedError) {
  CallStatus st{CALL_SUCCESS, {0, 0, nullptr}};
  ByteBuffer out = call(&st, []() -> std::expected<types::Verdict, types::OrsenaError> {
    return std::unexpected(types::OrsenaError::file("x"));
  });
  EXPECT_EQ(out.data, nullptr);
  ASSERT_EQ(st.code, CALL_ERROR);
  EXPECT_EQ(take(st.error_buf), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 'x'}));
}

TEST(Frame, ByteStringArgumentsAreViewsIntoTheArgumentBuffer) {
  ByteBuffer in = buffer_of({0, 0, 0, 2, 0xAA, 0xBB});
  const std::uint8_t* seen = nullptr;
  Status st;
  const std::uint32_t n = call(
      &st.raw,
      [&](orsena::core::bytes::View bytes) {
        seen = bytes.data();
        return static_cast<std::uint32_t>(bytes.size());
      },
      arg<orsena::core::bytes::View>("wav", in));
  EXPECT_EQ(st.raw.code, CALL_SUCCESS);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(seen, in.data + 4);
}

TEST(Frame, AConsumableArgumentsStorageCanBecomeTheResult) {
  ByteBuffer in = buffer_of({0, 0, 0, 2, 0xAA, 0xBB});
  Status st;
  ByteBuffer out = call(
      &st.raw,
      [&](ConsumableBytes& bytes) {
        EXPECT_EQ(bytes.bytes().data(), in.data + 4);
        OwnedBuffer storage = reuse_byte_string(bytes.take(), 3);
        byte_string_body(storage)[2] = 0xCC;
        return storage;
      },
      arg<ConsumableBytes>("wav", in));
  ASSERT_EQ(st.raw.code, CALL_SUCCESS);
  EXPECT_EQ(take(out), (Bytes{0, 0, 0, 3, 0xAA, 0xBB, 0xCC}));
}

// The leak checker shows that storage taken by an operation that then fails is released.
TEST(Frame, ConsumableStorageTakenByAFailingOperationIsReleased) {
  Status st;
  testing::internal::CaptureStderr();
  ByteBuffer out = call(
      &st.raw,
      [](ConsumableBytes& bytes) -> OwnedBuffer {
        OwnedBuffer storage = bytes.take();
        storage.resize_uninitialized(1 << 20);
        raise("midway");
      },
      arg<ConsumableBytes>("wav", buffer_of({0, 0, 0, 1, 7})));
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(st.message(), "midway");
}

TEST(Frame, AResultBuiltInPlaceIsHandedOutAsIs) {
  const std::uint8_t* built = nullptr;
  Status st;
  // The shape of a fallible operation that builds its own result, such as sealing a file.
  ByteBuffer out = call(&st.raw, [&]() -> std::expected<OwnedBuffer, types::OrsenaError> {
    OwnedBuffer buf = byte_string_buffer(3);
    auto body = byte_string_body(buf);
    body[0] = 'a';
    body[1] = 'b';
    body[2] = 'c';
    built = buf.raw().data;
    return buf;
  });
  ASSERT_EQ(st.raw.code, CALL_SUCCESS);
  EXPECT_EQ(out.data, built);
  EXPECT_EQ(take(out), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
}

TEST(Frame, AResultTooLongToCountIsAnInternalFailure) {
  Status st;
  testing::internal::CaptureStderr();
  ByteBuffer out = call(&st.raw, [] { return byte_string_buffer(std::size_t{1} << 31); });
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(st.message(), "length 2147483648 does not fit in a signed 32-bit count");
}

// The leak checker shows the releases in the next two tests: every valid buffer passed in is
// freed by the frame, none by the test.
TEST(Frame, AtTheFirstBadArgumentLaterBuffersAreReleasedAndTheOperationSkipped) {
  bool ran = false;
  Status st;
  ByteBuffer out = call(
      &st.raw,
      [&](types::SealCheck, orsena::core::bytes::View, const types::Trust&) {
        ran = true;
        return types::Verdict::Alert;
      },
      arg<types::SealCheck>("check", buffer_of({0, 0, 0, 9})),
      secret_arg<orsena::core::bytes::View>("key", buffer_of({0, 0, 0, 1, 0x77})),
      // invalid, so left alone rather than released
      secret_arg<types::Trust>("trust", ByteBuffer{4, 0, nullptr}));
  EXPECT_FALSE(ran);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(st.message(), "Failed to convert arg 'check':\nInvalid SealCheck enum value: 9");
}

TEST(Frame, AFailureInsideTheOperationReleasesEveryArgument) {
  Status st;
  testing::internal::CaptureStderr();
  ByteBuffer out = call(
      &st.raw,
      [](orsena::core::bytes::View, orsena::core::bytes::View) -> OwnedBuffer {
        OwnedBuffer partial = OwnedBuffer::zeroed(64);  // dropped on the way out
        raise("midway");
      },
      arg<orsena::core::bytes::View>("wav", buffer_of({0, 0, 0, 0})),
      secret_arg<orsena::core::bytes::View>("key", buffer_of({0, 0, 0, 1, 1})));
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(st.message(), "midway");
}

TEST(Frame, AnInvalidArgumentBufferIsAnInternalFailureOfTheWholeCall) {
  ByteBuffer later = buffer_of({0, 0, 0, 1});
  Status st;
  testing::internal::CaptureStderr();
  ByteBuffer out = call(
      &st.raw, [](orsena::core::bytes::View, types::SealMode) { return types::Verdict::Verified; },
      arg<orsena::core::bytes::View>("wav", ByteBuffer{0, 5, nullptr}),
      arg<types::SealMode>("mode", later));
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(st.message(), "null buffer has a non-zero length (5)");
}

TEST(OwnedBuffer, SecretStorageGrowsWithoutLosingItsBytes) {
  OwnedBuffer b = OwnedBuffer::take_over(buffer_of({1, 2, 3}), Secrecy::Secret);
  b.reserve(10);
  EXPECT_EQ(b.raw().capacity, 13u);
  EXPECT_EQ(Bytes(b.bytes().begin(), b.bytes().end()), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace orsena::ffi::boundary
