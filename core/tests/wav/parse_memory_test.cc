// What parsing costs in memory. A chunk header is 8 bytes, so a reader that kept anything per
// chunk would grow with a file made of nothing but empty chunks. This binary counts every
// allocation through operator new, so it runs on its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <new>

#include "fixture.h"
#include "wav/wav.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocated{0};

}  // namespace

void* operator new(std::size_t n) {
  if (counting.load()) allocated += n;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return ::operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace orsena::core::wav {
namespace {

using testing::chunk;
using testing::data;
using testing::File;
using testing::fmt;
using testing::Part;
using testing::riff;

// A valid file: fmt, data, then `n` empty chunks.
File with_empty_chunks(std::size_t n) {
  std::vector<Part> parts = {fmt(), data(4)};
  parts.resize(2 + n, chunk("JUNK", 0));
  return riff(parts);
}

// bytes::View allocated while `file` is parsed, and whether it parsed.
std::size_t allocated_by_parse(const File& file, bool* ok) {
  allocated = 0;
  counting = true;
  const auto parsed = parse(file);
  counting = false;
  *ok = parsed.has_value();
  return allocated;
}

TEST(ParseMemory, DoesNotGrowWithTheNumberOfChunks) {
  const File few = with_empty_chunks(4);
  const File many = with_empty_chunks(1 << 17);  // 1 MiB of chunk headers
  bool few_ok = false;
  bool many_ok = false;
  const std::size_t for_few = allocated_by_parse(few, &few_ok);
  const std::size_t for_many = allocated_by_parse(many, &many_ok);
  ASSERT_TRUE(few_ok && many_ok);
  EXPECT_EQ(for_many, for_few);
  EXPECT_LT(for_many, many.size() / 1000);

  // Nothing was dropped to get there: every chunk is still walked, in order.
  const auto parsed = parse(many);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::ranges::distance(parsed->chunks()), (1 << 17) + 2);
  EXPECT_EQ((*std::ranges::next(parsed->chunks().begin(), 1)).id, kDataId);
  EXPECT_EQ(parsed->data.size(), 4u);
}

}  // namespace
}  // namespace orsena::core::wav
