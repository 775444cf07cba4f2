// What a buffer leaves behind when ffi_orsena_ffi_buffer_reserve moves it. The caller may have
// built a circle key in it, and the library cannot tell, so no copy of the old bytes may stay
// readable in freed memory: a block that goes back to the heap is wiped first, and a mapping
// moves its pages or goes back to the kernel.
//
// This executable is linked with --wrap=free, so every block the library hands back to the
// heap passes through __wrap_free below while its bytes can still be read.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "orsena_ffi.h"

extern "C" void __real_free(void* p);

namespace {

// The old storage of the buffer being moved, and what became of it.
struct Watched {
  const std::uint8_t* data = nullptr;
  std::uint64_t capacity = 0;
  bool freed = false;        // a block holding it went back to the heap
  bool wiped_first = false;  // and held only zeros at that moment
} watched;

bool all_zero(const std::uint8_t* p, std::uint64_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Whether none of the page holding `p` is mapped any more.
bool unmapped(const std::uint8_t* p) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) & ~(page - 1));
  unsigned char resident = 0;
  return ::mincore(start, 1, &resident) != 0 && errno == ENOMEM;
}

}  // namespace

extern "C" void __wrap_free(void* p) {
  const auto* block = static_cast<const std::uint8_t*>(p);
  if (p != nullptr && watched.data != nullptr && !watched.freed && block <= watched.data &&
      watched.data < block + malloc_usable_size(p)) {
    watched.freed = true;
    watched.wiped_first = all_zero(watched.data, watched.capacity);
  }
  __real_free(p);
}

namespace {

CallStatus fresh() {
  return CallStatus{CALL_SUCCESS, {0, 0, nullptr}};
}

TEST(BufferReserve, LeavesNoCopyOfTheOldBytesInFreedMemory) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  struct Case {
    const char* rule;
    std::uint64_t capacity, additional;
  } cases[] = {
      // a circle key, with a neighbour so that the heap cannot grow it where it is
      {"a key moves within the heap", 36, 64},
      {"a heap block moves into a mapping of its own", 4096, 16 * kMiB},
      {"a mapping grows", 16 * kMiB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    CallStatus st = fresh();
    ByteBuffer buf = ffi_orsena_ffi_buffer_alloc(c.capacity, &st);
    ByteBuffer neighbour = ffi_orsena_ffi_buffer_alloc(c.capacity, &st);
    ASSERT_EQ(st.code, CALL_SUCCESS);
    for (std::uint64_t i = 0; i < c.capacity; ++i) buf.data[i] = static_cast<std::uint8_t>(i | 1);

    watched = Watched{buf.data, c.capacity};
    const ByteBuffer grown = ffi_orsena_ffi_buffer_reserve(buf, c.additional, &st);
    const Watched seen = watched;
    watched = Watched{};
    ASSERT_EQ(st.code, CALL_SUCCESS);
    ASSERT_GE(grown.capacity, c.capacity + c.additional);

    if (seen.freed) {
      EXPECT_TRUE(seen.wiped_first) << "the old bytes went back to the heap as they were";
    } else {
      EXPECT_TRUE(grown.data == buf.data || unmapped(buf.data))
          << "the old storage was neither wiped and freed, nor kept, nor unmapped";
    }
    bool kept = true;
    for (std::uint64_t i = 0; i < c.capacity; ++i) {
      kept = kept && grown.data[i] == static_cast<std::uint8_t>(i | 1);
    }
    EXPECT_TRUE(kept) << "the contents did not move with the buffer";
    ffi_orsena_ffi_buffer_free(grown, &st);
    ffi_orsena_ffi_buffer_free(neighbour, &st);
    EXPECT_EQ(st.code, CALL_SUCCESS);
  }
}

}  // namespace
