#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Only a 64-bit address space maps the more than 4 GiB of the size limits' views (and WASI has
// no mmap at all).
#if SIZE_MAX > UINT32_MAX
#include <sys/mman.h>
#endif

#include "fixture.h"
#include "support/wav_write.h"
#include "wav/wav.h"

namespace orsena::core::wav {
namespace {

using test::write_sealed;
using testing::chunk;
using testing::data;
using testing::File;
using testing::filler;
using testing::fmt;
using testing::listed;
using testing::Part;
using testing::riff;

ParsedWav parsed(const File& f) {
  auto p = parse(f);
  EXPECT_TRUE(p.has_value()) << message(p.error());
  return p.value_or(ParsedWav{});
}

std::uint32_t riff_size_of(const File& f) {
  return static_cast<std::uint32_t>(f[4] | f[5] << 8 | f[6] << 16 | std::uint32_t{f[7]} << 24);
}

TEST(WriteSealed, KeepsOtherChunksInOrderZeroesPadsAndPutsTheSealLast) {
  const File seal = filler(10, 0x33);
  const File in =
      riff({fmt(), chunk("LIST", 6), chunk("ORSN", 4), chunk("JUNK", 3), data(8)}, 0xFF);
  const auto out = write_sealed(parsed(in), seal);
  ASSERT_TRUE(out.has_value()) << message(out.error());

  // The fixture writes pads as 0x00, so this is the expected file byte for byte.
  EXPECT_EQ(*out, riff({fmt(), chunk("LIST", 6), chunk("JUNK", 3), data(8), Part{"ORSN", seal}}));
  EXPECT_EQ(riff_size_of(*out), out->size() - 8);
  // Header 12, fmt 8+16, LIST 8+6, JUNK 8+3, then its pad.
  EXPECT_EQ((*out)[12 + 24 + 14 + 11], 0x00);
}

TEST(WriteSealed, MovesASealThatStoodFirstToTheEnd) {
  const File seal = filler(4, 0x70);
  const auto out = write_sealed(parsed(riff({chunk("ORSN", 6), fmt(), data(4)})), seal);
  ASSERT_TRUE(out.has_value()) << message(out.error());
  EXPECT_EQ(*out, riff({fmt(), data(4), Part{"ORSN", seal}}));
}

TEST(WriteSealed, IntoCallerMemoryWritesExactlyTheSealedSize) {
  const File file = riff({fmt(), data(4), chunk("JUNK", 1)});
  const ParsedWav in = parsed(file);
  const File seal = filler(6);
  const auto size = sealed_size(in, seal.size());
  ASSERT_TRUE(size.has_value());
  File arena(static_cast<std::size_t>(*size + 2), 0xEE);
  write_sealed_into(in, seal, std::span(arena).subspan(1, static_cast<std::size_t>(*size)));
  EXPECT_EQ(arena.front(), 0xEE);
  EXPECT_EQ(arena.back(), 0xEE);
  EXPECT_EQ(File(arena.begin() + 1, arena.end() - 1), write_sealed(in, seal).value());
}

TEST(WriteSealed, ParsingTheOutputKeepsFormatDataChunksAndTheNewSeal) {
  const File in =
      riff({chunk("LIST", 6), chunk("ORSN", 8), fmt({.channels = 2, .rate = 22050, .len = 18}),
            chunk("JUNK", 5), data(12), chunk("orsn", 3)},
           0xFF);
  const ParsedWav before = parsed(in);
  for (const std::size_t seal_len : {0u, 64u, 7u}) {
    SCOPED_TRACE(seal_len);
    const File seal = filler(seal_len, 0x21);
    const auto out = write_sealed(before, seal);
    ASSERT_TRUE(out.has_value()) << message(out.error());
    const ParsedWav after = parsed(*out);

    EXPECT_EQ(after.format().sample_rate, before.format().sample_rate);
    EXPECT_EQ(after.format().channels, before.format().channels);
    EXPECT_EQ(after.format().bits_per_sample, before.format().bits_per_sample);
    EXPECT_TRUE(std::ranges::equal(after.data, before.data));
    ASSERT_TRUE(after.seal.has_value());
    EXPECT_TRUE(std::ranges::equal(*after.seal, seal));

    // Every chunk but the old seal, in order, then the new seal.
    std::vector<Chunk> kept;
    std::ranges::copy_if(before.chunks(), std::back_inserter(kept),
                         [](const Chunk& c) { return c.id != kSealId; });
    const std::vector<Chunk> got = listed(after);
    ASSERT_EQ(got.size(), kept.size() + 1);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(got[i].id, kept[i].id);
      EXPECT_TRUE(std::ranges::equal(got[i].body, kept[i].body));
    }
    EXPECT_EQ(got.back().id, kSealId);
  }
}

TEST(WriteSealed, InPlaceOverTheMovedInputWritesWhatIntoFreshMemoryWrites) {
  const File seal = filler(10, 0x33);
  File input = riff({chunk("LIST", 5), fmt(), chunk("JUNK", 3), data(8), chunk("odd ", 1)}, 0xFF);
  const ParsedWav in = parsed(input);
  const auto size = sealed_size(in, seal.size());
  ASSERT_TRUE(size.has_value());
  const File want = write_sealed(in, seal).value();

  // The input's storage grows to the sealed size and moves; the old storage is freed, so a
  // writer that read through the parsed views would read freed memory.
  File file(static_cast<std::size_t>(*size));
  std::ranges::copy(input, file.begin());
  input.clear();
  input.shrink_to_fit();
  write_sealed_in_place(in, seal, file);
  EXPECT_EQ(file, want);
}

#if SIZE_MAX > UINT32_MAX
// Address space with no memory behind it: a view of more than 4 GiB that a correct writer only
// measures and never reads.
class Reserved {
 public:
  explicit Reserved(std::size_t len)
      : len_(len),
        base_(mmap(nullptr, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~Reserved() {
    if (ok()) munmap(base_, len_);
  }
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;

  [[nodiscard]] bool ok() const { return base_ != MAP_FAILED; }
  [[nodiscard]] bytes::View first(std::uint64_t n) const {
    return {static_cast<const std::uint8_t*>(base_), static_cast<std::size_t>(n)};
  }

 private:
  std::size_t len_;
  void* base_;
};

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
#endif

TEST(WriteLimits, RefuseSizesThatDoNotFit32Bits) {
#if SIZE_MAX > UINT32_MAX
  const Reserved huge(k4GiB + 4096);
  if (!huge.ok()) GTEST_SKIP() << "cannot reserve 4 GiB of address space";

  // The chunk area (always even) may reach 2^32 - 6 but not 2^32 - 4: the RIFF size adds 4.
  const auto area = [&](std::uint64_t len) {
    ParsedWav w;
    w.chunk_area = huge.first(len);
    w.layout.file_size = 12 + len;
    return w;
  };
  // Chunks, then an empty seal chunk.
  const std::uint64_t fits = k4GiB - 6 - 8;
  EXPECT_EQ(sealed_size(area(fits), 0), 12 + k4GiB - 6);
  EXPECT_EQ(sealed_size(area(fits + 2), 0), std::unexpected(WavError::TooLarge));
  // The pad byte after an odd seal body counts.
  EXPECT_EQ(sealed_size(area(fits - 2), 1), 12 + k4GiB - 6);
  EXPECT_EQ(sealed_size(area(fits), 1), std::unexpected(WavError::TooLarge));
  // An old seal does not count: here it takes all of the largest area but 40 bytes. The new seal
  // body does, up to 2^32 - 1 bytes.
  ParsedWav old_seal = area(k4GiB - 6);
  old_seal.seal = huge.first(k4GiB - 6).subspan(40 + 8);
  old_seal.layout.seal = Extent{.offset = 12 + 40 + 8, .len = old_seal.seal->size()};
  EXPECT_EQ(sealed_size(old_seal, 4), 12u + 40 + 8 + 4);
  EXPECT_EQ(sealed_size(ParsedWav{}, k4GiB), std::unexpected(WavError::TooLarge));

  // write_sealed refuses before it allocates or reads anything.
  EXPECT_EQ(write_sealed(area(k4GiB), {}), std::unexpected(WavError::TooLarge));
#else
  GTEST_SKIP() << "a 32-bit address space cannot hold 4 GiB";
#endif
}

}  // namespace
}  // namespace orsena::core::wav

namespace orsena::core::wav {
namespace {

TEST(WritePlainHeader, TheReaderTakesItForTheSameFormat) {
  const Format formats[] = {
      {.sample_rate = 16000, .channels = 1, .bits_per_sample = 16, .n_frames = 3},
      {.sample_rate = 44100, .channels = 2, .bits_per_sample = 16, .n_frames = 0},
      {.sample_rate = 48000, .channels = 6, .bits_per_sample = 16, .n_frames = 5},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.channels);
    File file(static_cast<std::size_t>(kPlainHeaderLen + f.n_frames * f.frame_size()), 0x11);
    write_plain_header(f, std::span(file).first<kPlainHeaderLen>());
    const auto got = parse(file);
    ASSERT_TRUE(got.has_value()) << message(got.error());
    EXPECT_EQ(got->format().sample_rate, f.sample_rate);
    EXPECT_EQ(got->format().channels, f.channels);
    EXPECT_EQ(got->format().n_frames, f.n_frames);
    EXPECT_EQ(got->data.size(), f.n_frames * f.frame_size());
  }
}

}  // namespace
}  // namespace orsena::core::wav
