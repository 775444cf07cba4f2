// The buffer functions as a host caller uses them: every state rule, the growth rule, and the
// status left untouched on success.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host.h"
#include "orsena_ffi.h"

namespace orsena_test {
namespace {

std::uint8_t* placeholder() {
  return reinterpret_cast<std::uint8_t*>(std::uintptr_t{1});
}
constexpr std::uint64_t kTwoTo63 = std::uint64_t{1} << 63;

TEST(BufferAlloc, ZeroSizeIsThePlaceholderEmptyBufferAndFreesQuietly) {
  Status st;
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(0, st.out());
  EXPECT_EQ(st.code(), CALL_SUCCESS);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.len, 0u);
  EXPECT_EQ(b.data, placeholder());
  ffi_orsena_ffi_buffer_free(b, st.out());
  EXPECT_EQ(st.code(), CALL_SUCCESS);
}

TEST(BufferAlloc, GivesZeroedBytesWithLenEqualToCapacity) {
  Status st;
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(5, st.out());
  ASSERT_EQ(st.code(), CALL_SUCCESS);
  EXPECT_EQ(b.capacity, 5u);
  EXPECT_EQ(b.len, 5u);
  EXPECT_EQ(take(b), Bytes(5, 0));
}

TEST(BufferAlloc, IsZeroedEvenWhereItReusesStorageJustReleased) {
  // From the heap, from a mapping of its own, and from one backed by huge pages. Each size is
  // first allocated, dirtied and released, so that its storage may come back the second time.
  for (std::uint64_t size : {std::uint64_t{40}, std::uint64_t{3} << 20, std::uint64_t{16} << 20}) {
    SCOPED_TRACE(size);
    Status st;
    ByteBuffer dirty = ffi_orsena_ffi_buffer_alloc(size, st.out());
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    std::memset(dirty.data, 0xFF, static_cast<std::size_t>(size));
    ffi_orsena_ffi_buffer_free(dirty, st.out());
    ByteBuffer b = ffi_orsena_ffi_buffer_alloc(size, st.out());
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    EXPECT_EQ(b.capacity, size);
    EXPECT_EQ(b.len, size);
    EXPECT_EQ(take(b), Bytes(static_cast<std::size_t>(size), 0));
  }
}

TEST(BufferAlloc, RefusesTwoTo63WithCapacityOverflow) {
  for (std::uint64_t size : {kTwoTo63, ~std::uint64_t{0}}) {
    SCOPED_TRACE(size);
    Status st;
    ByteBuffer b = ffi_orsena_ffi_buffer_alloc(size, st.out());
    EXPECT_TRUE(is_null(b));
    EXPECT_EQ(st.message(), "capacity overflow");
  }
}

// Sizes below 2^63 that no block in this address space can have are refused as running out of
// memory. On a 32-bit target the 64-bit size must not be cut to its low bits: 2^32 + 16 would
// otherwise become a 16-byte block that claims 4 GiB.
TEST(BufferAlloc, RefusesWhatTheAddressSpaceCannotHold) {
  std::vector<std::uint64_t> sizes = {kTwoTo63 - 1};
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    sizes.insert(sizes.end(), {(std::uint64_t{1} << 32) + 16, std::uint64_t{1} << 32,
                               (std::uint64_t{1} << 32) - 1});
  }
  for (std::uint64_t size : sizes) {
    SCOPED_TRACE(size);
    Status st;
    ByteBuffer b = ffi_orsena_ffi_buffer_alloc(size, st.out());
    EXPECT_TRUE(is_null(b));
    EXPECT_EQ(st.code(), CALL_INTERNAL_ERROR);
    EXPECT_EQ(st.message(), "std::bad_alloc");
  }
}

TEST(BufferFromBytes, CopiesTheBorrowedBytes) {
  const Bytes src{1, 2, 3};
  Status st;
  ByteBuffer b = ffi_orsena_ffi_buffer_from_bytes(BorrowedBytes{3, src.data()}, st.out());
  ASSERT_EQ(st.code(), CALL_SUCCESS);
  EXPECT_EQ(b.capacity, 3u);
  EXPECT_NE(b.data, src.data());
  EXPECT_EQ(take(b), src);
}

TEST(BufferFromBytes, ZeroLengthGivesThePlaceholderWithoutReadingData) {
  // A pointer that must never be read: the placeholder itself.
  for (const std::uint8_t* data : {static_cast<const std::uint8_t*>(nullptr),
                                   static_cast<const std::uint8_t*>(placeholder())}) {
    Status st;
    ByteBuffer b = ffi_orsena_ffi_buffer_from_bytes(BorrowedBytes{0, data}, st.out());
    EXPECT_EQ(st.code(), CALL_SUCCESS);
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(b.len, 0u);
    EXPECT_EQ(b.data, placeholder());
  }
}

TEST(BufferFromBytes, RefusesBadLengths) {
  const Bytes src{1, 2, 3};
  struct Case {
    const char* rule;
    BorrowedBytes bytes;
    std::string message_start;
  } cases[] = {
      // null data may only come with length 0, whatever the sign
      {"null, positive", {3, nullptr}, "null borrowed bytes"},
      {"null, negative", {-1, nullptr}, "null borrowed bytes"},
      // a negative length cannot be converted
      {"negative", {-1, src.data()}, "bytes length negative or overflowed: "},
      {"most negative", {INT32_MIN, src.data()}, "bytes length negative or overflowed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    ByteBuffer b = ffi_orsena_ffi_buffer_from_bytes(c.bytes, st.out());
    EXPECT_TRUE(is_null(b));
    EXPECT_EQ(st.message().rfind(c.message_start, 0), 0u);
  }
}

TEST(BufferReserve, FollowsTheGrowthRule) {
  struct Case {
    const char* rule;
    std::uint64_t capacity, len, additional;
    std::uint64_t expect_capacity;
    bool same_data;
  } cases[] = {
      {"room left exactly: unchanged", 10, 4, 6, 10, true},
      {"one short: doubles", 10, 4, 7, 20, false},
      {"empty: at least 8", 0, 0, 1, 8, false},
      {"required beats doubling", 100, 100, 500, 600, false},
      {"nothing asked of an empty buffer: unchanged", 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    ByteBuffer b = ffi_orsena_ffi_buffer_alloc(c.capacity, st.out());
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    for (std::uint64_t i = 0; i < c.len; ++i) b.data[i] = static_cast<std::uint8_t>(i + 1);
    b.len = c.len;
    const ByteBuffer before = b;
    ByteBuffer grown = ffi_orsena_ffi_buffer_reserve(b, c.additional, st.out());
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    EXPECT_EQ(grown.capacity, c.expect_capacity);
    EXPECT_EQ(grown.len, c.len);
    if (c.same_data) {
      EXPECT_EQ(grown.data, before.data);
    }
    Bytes kept = take(grown);
    for (std::size_t i = 0; i < c.len; ++i) EXPECT_EQ(kept[i], i + 1) << "byte " << i;
  }
}

TEST(BufferReserve, NullBufferBecomesTheEmptyOne) {
  Status st;
  ByteBuffer b = ffi_orsena_ffi_buffer_reserve(ByteBuffer{0, 0, nullptr}, 0, st.out());
  EXPECT_EQ(st.code(), CALL_SUCCESS);
  EXPECT_EQ(b.data, placeholder());
  ByteBuffer grown = ffi_orsena_ffi_buffer_reserve(ByteBuffer{0, 0, nullptr}, 3, st.out());
  EXPECT_EQ(st.code(), CALL_SUCCESS);
  EXPECT_EQ(grown.capacity, 8u);
  EXPECT_EQ(grown.len, 0u);
  (void)take(grown);
}

TEST(BufferReserve, OverflowIsRefusedAndTheBufferReleased) {
  // The leak checker is what shows the release: nothing here frees the buffers passed in.
  struct Case {
    const char* rule;
    std::uint64_t claimed_capacity, len, additional;
  } cases[] = {
      {"len + additional wraps 64 bits", 8, 8, ~std::uint64_t{0}},
      {"required capacity is 2^63", 8, 8, kTwoTo63 - 8},
      // twice the capacity passes 2^63 - 1 although what is required fits
      {"doubling passes 2^63 - 1", (std::uint64_t{1} << 62) + 1, 0, (std::uint64_t{1} << 62) + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    ByteBuffer b = ffi_orsena_ffi_buffer_alloc(8, st.out());
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    b.capacity = c.claimed_capacity;  // only ever used as a number before the refusal
    b.len = c.len;
    ByteBuffer out = ffi_orsena_ffi_buffer_reserve(b, c.additional, st.out());
    EXPECT_TRUE(is_null(out));
    EXPECT_EQ(st.message(), "capacity overflow");
  }
}

// Buffers in the three invalid states. Each is refused with code 2 and not released; the last
// one points at real storage, which the test frees itself once the library has refused it.
struct InvalidCase {
  const char* rule;
  ByteBuffer buf;
  const char* mentions;
};

std::vector<InvalidCase> invalid_buffers(std::uint8_t* real) {
  return {
      {"null data with a capacity", {4, 0, nullptr}, "capacity"},
      {"null data with a length", {0, 3, nullptr}, "length"},
      {"null data with both: capacity is tested first", {4, 3, nullptr}, "capacity"},
      {"length over capacity", {2, 3, real}, "length exceeds"},
  };
}

TEST(BufferStates, FreeAndReserveRefuseInvalidBuffersWithoutReleasingThem) {
  Status alloc_st;
  ByteBuffer real = ffi_orsena_ffi_buffer_alloc(2, alloc_st.out());
  ASSERT_EQ(alloc_st.code(), CALL_SUCCESS);
  for (const InvalidCase& c : invalid_buffers(real.data)) {
    SCOPED_TRACE(c.rule);
    Status st;
    ffi_orsena_ffi_buffer_free(c.buf, st.out());
    EXPECT_NE(st.message().find(c.mentions), std::string::npos);
    ByteBuffer out = ffi_orsena_ffi_buffer_reserve(c.buf, 1, st.out());
    EXPECT_TRUE(is_null(out));
    EXPECT_NE(st.message().find(c.mentions), std::string::npos);
  }
  EXPECT_EQ(take(real), Bytes(2, 0)) << "the refused storage is still intact and ours";
}

TEST(BufferFree, AcceptsNullAndEmptyBuffers) {
  Status st;
  ffi_orsena_ffi_buffer_free(ByteBuffer{0, 0, nullptr}, st.out());
  EXPECT_EQ(st.code(), CALL_SUCCESS);
  // An empty buffer that is not the library's placeholder: its data is never touched.
  ffi_orsena_ffi_buffer_free(ByteBuffer{0, 0, placeholder() + 7}, st.out());
  EXPECT_EQ(st.code(), CALL_SUCCESS);
}

TEST(CallStatus, SuccessLeavesBothFieldsAsTheCallerSetThem) {
  // A sentinel error_buf the library must neither read nor overwrite on success.
  const ByteBuffer sentinel{7, 7, placeholder() + 41};
  CallStatus st{CALL_SUCCESS, sentinel};
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(3, &st);
  b = ffi_orsena_ffi_buffer_reserve(b, 100, &st);
  ffi_orsena_ffi_buffer_free(b, &st);
  EXPECT_EQ(st.code, CALL_SUCCESS);
  EXPECT_EQ(st.error_buf.capacity, sentinel.capacity);
  EXPECT_EQ(st.error_buf.len, sentinel.len);
  EXPECT_EQ(st.error_buf.data, sentinel.data);
}

TEST(CallStatus, FailureOverwritesErrorBufWithoutReleasingIt) {
  const ByteBuffer sentinel{7, 7, placeholder() + 41};  // freeing this would crash
  CallStatus st{CALL_SUCCESS, sentinel};
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(kTwoTo63, &st);
  EXPECT_TRUE(is_null(b));
  ASSERT_EQ(st.code, CALL_INTERNAL_ERROR);
  EXPECT_NE(st.error_buf.data, sentinel.data);
  EXPECT_EQ(take(st.error_buf).size(), std::strlen("capacity overflow"));
}

TEST(ContractVersion, AndChecksumsAreTheGeneratedConstants) {
  EXPECT_EQ(ffi_orsena_ffi_contract_version(), 30u);
  EXPECT_EQ(bind_orsena_ffi_checksum_func_circle_key_id(), 0x8445);
  EXPECT_EQ(bind_orsena_ffi_checksum_func_decide(), 0xB5A6);
  EXPECT_EQ(bind_orsena_ffi_checksum_func_public_key(), 0x85CE);
  EXPECT_EQ(bind_orsena_ffi_checksum_func_public_key_id(), 0x7E4D);
  EXPECT_EQ(bind_orsena_ffi_checksum_func_seal_wav(), 0x21CA);
  EXPECT_EQ(bind_orsena_ffi_checksum_func_verify_wav(), 0xF950);
}

}  // namespace
}  // namespace orsena_test
