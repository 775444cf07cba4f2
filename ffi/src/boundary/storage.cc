#include "boundary/storage.h"

#include <sodium.h>

// A WebAssembly module's memory is one linear heap, with no pages to map, move or give back to
// a kernel: there every block comes from the heap.
#if defined(__wasm__)
#define ORSENA_MAPPED_BLOCKS 0
#else
#define ORSENA_MAPPED_BLOCKS 1
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace orsena::ffi::boundary::storage {
namespace {

// Sizes arrive as 64-bit numbers from the C interface. A block of more than half of what size_t
// counts (2^63 - 1 bytes on a 64-bit target, as the interface allows; 2 GiB on a 32-bit one)
// cannot exist in the address space, so asking for one is running out of memory; this also
// leaves room for the header and a page in the sums below.
std::size_t block_size(std::uint64_t size) {
  if (size > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  return static_cast<std::size_t>(size);
}

// What the library records of a block, in the sixteen bytes just before the ones it hands
// out: how it was obtained, which decides how it goes back, and how many bytes it holds, which
// is what a wipe covers. A caller's buffer carries its capacity too, but only as the caller
// left it.
struct Header {
  std::size_t mapped;  // length of the whole mapping; 0 for a heap block
  std::size_t usable;  // bytes handed out
};
// Sixteen bytes, so that the bytes handed out keep the heap's alignment.
constexpr std::size_t kHeaderSize = 16;
static_assert(sizeof(Header) <= kHeaderSize);

// Blocks up to this size, header included, are the small ones that argument and result buffers
// of the small calls are made of.
constexpr std::size_t kSmallBlock = 1024;

#if ORSENA_MAPPED_BLOCKS
// From this size on a block is a mapping of its own: growing it moves its pages instead of
// copying its bytes, and giving it back returns the pages to the kernel, which clears them
// before anyone sees them again.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

// Blocks this large are whole recordings. Backing them with huge pages where the kernel allows
// it saves most of the page faults of first touching them, which otherwise cost more than
// hashing the audio.
constexpr std::size_t kHugeFrom = std::size_t{8} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
#endif

Header header_of(const std::uint8_t* data) noexcept {
  Header h;
  std::memcpy(&h, data - kHeaderSize, sizeof h);
  return h;
}

std::uint8_t* with_header(std::uint8_t* data, Header h) noexcept {
  std::memcpy(data - kHeaderSize, &h, sizeof h);
  return data;
}

#if ORSENA_MAPPED_BLOCKS
std::size_t page_size() noexcept {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A mapping holds its header at the end of a first page of its own and its bytes from the next
// page on, so that writing the header faults in one small page, never a huge one.
std::size_t mapping_length(std::size_t size) noexcept {
  const std::size_t page = page_size();
  return page + (size + page - 1) / page * page;
}

std::uint8_t* bytes_of(void* mapping) noexcept {
  return static_cast<std::uint8_t*>(mapping) + page_size();
}

void* mapping_of(std::uint8_t* data) noexcept {
  return data - page_size();
}

void* failed_mapping() noexcept {
  return reinterpret_cast<void*>(std::intptr_t{-1});
}

// A fresh anonymous mapping, zero-filled by the kernel. For a large one the bytes start on a
// huge-page boundary (it is mapped one huge page longer, then trimmed), so that every whole
// huge page of them can be backed by one.
void* map(std::size_t length) {
  const bool huge = length >= kHugeFrom;
  const std::size_t span = huge ? length + kHugePage : length;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == failed_mapping()) throw std::bad_alloc();
  if (!huge) return p;
  const std::size_t page = page_size();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t bytes = (start + page + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t first = bytes - page;
  if (first > start) ::munmap(p, first - start);
  if (const std::uintptr_t end = first + length; end < start + span) {
    ::munmap(reinterpret_cast<void*>(end), start + span - end);
  }
  // The whole mapping, so that it stays one area that mremap can move; the first page, alone
  // below the boundary, is still a small one.
  ::madvise(reinterpret_cast<void*>(first), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(first);
}

// Out of line, so that the small blocks' path saves no registers for this one.
[[gnu::noinline]] std::uint8_t* obtain_mapping(std::size_t size) {
  // A fresh mapping is already zero: clearing it would only fault in every page early.
  const std::size_t length = mapping_length(size);
  return with_header(bytes_of(map(length)), Header{length, size});
}
#endif

}  // namespace

std::uint8_t* obtain(std::uint64_t requested, Fill fill) {
  const std::size_t size = block_size(requested);
#if ORSENA_MAPPED_BLOCKS
  if (size >= kMappedFrom) return obtain_mapping(size);
#endif
  const std::size_t block = kHeaderSize + size;
  // glibc's calloc bypasses the per-thread cache that serves malloc and free of small blocks,
  // the ones every small call is made of, so those are cleared here. calloc clears only what it
  // cannot vouch for, and nothing of memory fresh from the kernel.
  const bool clear_here = fill == Fill::Zeroed && block <= kSmallBlock;
  void* base =
      fill == Fill::Uninitialized || clear_here ? std::malloc(block) : std::calloc(1, block);
  if (base == nullptr) throw std::bad_alloc();
  std::uint8_t* data = with_header(static_cast<std::uint8_t*>(base) + kHeaderSize, Header{0, size});
  // Only the bytes handed out: a memset of the whole block would be turned back into calloc.
  if (clear_here) std::memset(data, 0, size);
  return data;
}

std::uint8_t* grow(std::uint8_t* data, std::uint64_t kept, std::uint64_t requested) {
  const std::size_t size = block_size(requested);
  const std::size_t keep = static_cast<std::size_t>(kept);  // no more than the block holds
#if ORSENA_MAPPED_BLOCKS
  const Header old = header_of(data);
  if (old.mapped != 0) {
    // The pages themselves move: nothing of the old block is left behind.
    const std::size_t length = mapping_length(size);
    void* moved = ::mremap(mapping_of(data), old.mapped, length, MREMAP_MAYMOVE);
    if (moved == failed_mapping()) throw std::bad_alloc();
    // A mapping that has grown into a recording deserves huge pages as much as a fresh one.
    if (length >= kHugeFrom) ::madvise(moved, length, MADV_HUGEPAGE);
    return with_header(bytes_of(moved), Header{length, size});
  }
#endif
  // realloc may copy the bytes and free the old block as it was, a circle key included; copy
  // them here instead, and wipe the old block before it goes back.
  std::uint8_t* moved = obtain(size, Fill::Uninitialized);
  std::memcpy(moved, data, keep);
  give_back(data, true);
  return moved;
}

void give_back(std::uint8_t* data, bool wipe) noexcept {
  const Header h = header_of(data);
#if ORSENA_MAPPED_BLOCKS
  if (h.mapped != 0) {
    ::munmap(mapping_of(data), h.mapped);
    return;
  }
#endif
  if (wipe) sodium_memzero(data, h.usable);
  std::free(data - kHeaderSize);
}

}  // namespace orsena::ffi::boundary::storage
