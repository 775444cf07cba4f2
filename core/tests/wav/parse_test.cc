/*
 * Checks what parsing a WAV file accepts, in which order it refuses, and which bytes it reads.
 * Files are built chunk by chunk with the fixture's helpers and then go one of two ways. parse
 * gets a view of the whole file in memory and hands back views into it, so that buffer must
 * outlive the result; parse_layout and walk_chunks read through a Source and hand back offsets and
 * lengths. A table of files and outcomes fixes the precedence where a file breaks several rules,
 * and a logging source records the reads of the second way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::wav {
namespace {

using testing::chunk;
using testing::data;
using testing::File;
using testing::filler;
using testing::fmt;
using testing::head;
using testing::header;
using testing::listed;
using testing::minus;
using testing::Part;
using testing::plus;
using testing::recounted;
using testing::riff;
using testing::with_riff_size;

constexpr std::nullopt_t kAccepted = std::nullopt;

// The bytes in an allocation of exactly their length, so reading one byte too far trips the
// address sanitizer.
class ExactCopy {
 public:
  // The vector's own storage may have spare capacity past its end, where a stray read could go
  // unnoticed. An empty file gives an array of length 0 and an empty view.
  explicit ExactCopy(const File& f) : len_(f.size()), mem_(std::make_unique<std::uint8_t[]>(len_)) {
    std::copy(f.begin(), f.end(), mem_.get());
  }
  // Valid while this object lives. Parse results hold views into the same bytes, so the copy must
  // be kept as a named local until they have been checked.
  [[nodiscard]] bytes::View bytes() const { return {mem_.get(), len_}; }

 private:
  // Must stay declared before mem_: members are initialised in declaration order, and the
  // allocation takes its length from len_.
  std::size_t len_;
  std::unique_ptr<std::uint8_t[]> mem_;
};

struct ParseCase {
  const char* rule;
  File file;
  std::optional<WavError> want;  // kAccepted: parses
};

TEST(Parse, RefusesAndAcceptsInRuleOrder) {
  // 48 bytes: 12 of RIFF header, 8 + 16 for fmt and 8 + 4 for data, so the matching RIFF size is
  // 40. Many cases below spoil this file in one place.
  const File valid = riff({fmt(), data(4)});
  const File odd_last = riff({fmt(), data(2), chunk("JUNK", 3)}, 0xAB);
  // Rows that break two rules show which is decided first: RIFF header, RIFF size, chunk walk,
  // duplicates, missing chunks, format, block alignment, whole frames. A RIFF size of 5 that
  // matches the file leaves 1 byte after the form type, too few for an 8-byte chunk header, hence
  // SizeMismatch. With 65535 channels, twice the count is 131070, which cut to 16 bits would be
  // 65534 and wrongly equal the alignment given.
  const std::vector<ParseCase> cases = {
      {"a minimal mono file", valid, kAccepted},

      // The RIFF header.
      {"empty input", {}, WavError::TooShort},
      {"11 bytes, whatever they hold", minus(valid, valid.size() - 11), WavError::TooShort},
      {"\"WAVE\" and nothing else", head("RIFF", 4, "WAVE"), WavError::NoFmt},
      {"12 bytes claiming a 5-byte RIFF body", head("RIFF", 5, "WAVE"), WavError::ChunkPastEnd},
      {"big-endian RIFX", head("RIFX", 4, "WAVE"), WavError::NotRiffWave},
      {"RF64 in place of RIFF", plus(head("RF64", 0xFFFFFFFF, "WAVE"), filler(40)),
       WavError::NotRiffWave},
      {"another form type", head("RIFF", 4, "AVI "), WavError::NotRiffWave},
      {"form type checked before the RIFF size", head("RIFF", 0xFFFFFFFF, "wave"),
       WavError::NotRiffWave},

      // The RIFF size against the file length.
      {"RIFF size 0", with_riff_size(valid, 0), WavError::ChunkPastEnd},
      {"RIFF size 3", with_riff_size(valid, 3), WavError::ChunkPastEnd},
      {"RIFF size one past the file",
       with_riff_size(valid, static_cast<std::uint32_t>(valid.size() - 7)), WavError::ChunkPastEnd},
      {"RIFF size 0xFFFFFFFF does not wrap", with_riff_size(valid, 0xFFFFFFFF),
       WavError::ChunkPastEnd},
      {"RIFF size 5 matching the file", recounted(plus(head("RIFF", 0, "WAVE"), filler(1))),
       WavError::SizeMismatch},
      {"RIFF size 11 matching the file", recounted(plus(head("RIFF", 0, "WAVE"), filler(7))),
       WavError::SizeMismatch},
      {"one byte after the RIFF body", plus(valid, {0}), WavError::TrailingBytes},
      {"trailing bytes decided before the chunks", plus(riff({data(2)}), {1, 2}),
       WavError::TrailingBytes},

      // The chunk walk.
      {"one stray byte counted by the RIFF size", recounted(plus(valid, {0})),
       WavError::SizeMismatch},
      {"seven stray bytes", recounted(plus(valid, filler(7))), WavError::SizeMismatch},
      {"eight zero bytes are an empty chunk", recounted(plus(valid, File(8))), kAccepted},
      {"a later chunk runs past the end",
       recounted(plus(valid, plus(header("LIST", 9), filler(8)))), WavError::ChunkPastEnd},
      {"chunk size 0xFFFFFFFF does not wrap", recounted(plus(valid, header("JUNK", 0xFFFFFFFF))),
       WavError::ChunkPastEnd},
      {"odd last chunk with its pad byte (any value)", odd_last, kAccepted},
      {"odd last chunk without its pad byte", recounted(minus(odd_last, 1)),
       WavError::SizeMismatch},
      {"odd chunk mid-file with pad 0xFF", riff({fmt(), chunk("JUNK", 3), data(2)}, 0xFF),
       kAccepted},
      {"walk decided before duplicates",
       recounted(plus(riff({data(2), data(2)}), header("JUNK", 100))), WavError::ChunkPastEnd},
      {"stray bytes decided before a missing fmt", recounted(plus(riff({data(2)}), filler(3))),
       WavError::SizeMismatch},

      // Known chunks: where they stand, how many, what counts as one.
      {"fmt after data", riff({data(4), fmt()}), kAccepted},
      {"seal before fmt", riff({chunk("ORSN", 6), fmt(), data(4)}), kAccepted},
      {"two data chunks", riff({fmt(), data(2), data(2)}), WavError::DuplicateFmtOrData},
      {"two fmt chunks", riff({fmt(), fmt(), data(2)}), WavError::DuplicateFmtOrData},
      {"two seal chunks", riff({fmt(), chunk("ORSN", 2), data(2), chunk("ORSN", 2)}),
       WavError::DuplicateSeal},
      {"first duplicate decides (seal)",
       riff({fmt(), data(2), chunk("ORSN", 2), chunk("ORSN", 2), fmt()}), WavError::DuplicateSeal},
      {"first duplicate decides (fmt)",
       riff({fmt(), data(2), fmt(), chunk("ORSN", 2), chunk("ORSN", 2)}),
       WavError::DuplicateFmtOrData},
      {"duplicates decided before a missing fmt", riff({data(2), data(2)}),
       WavError::DuplicateFmtOrData},
      {"no fmt", riff({data(2)}), WavError::NoFmt},
      {"no data", riff({fmt()}), WavError::NoData},
      {"neither: fmt reported first", riff({chunk("LIST", 4)}), WavError::NoFmt},
      {"missing data decided before the format", riff({fmt({.tag = 3})}), WavError::NoData},
      {"lower-case orsn twice is not a seal",
       riff({fmt(), data(2), chunk("orsn", 2), chunk("orsn", 2)}), kAccepted},
      {"Data with a capital D is not the data chunk", riff({fmt(), chunk("Data", 2)}),
       WavError::NoData},
      {"fmt with a NUL for its space is not the fmt chunk",
       riff({Part{std::string_view("fmt\0", 4), fmt().body}, data(2)}), WavError::NoFmt},

      // The fmt body.
      {"fmt body of 14 bytes", riff({fmt({.len = 14}), data(2)}), WavError::UnsupportedFormat},
      {"empty fmt body", riff({fmt({.len = 0}), data(2)}), WavError::UnsupportedFormat},
      {"fmt body with an extension", riff({fmt({.len = 18}), data(2)}), kAccepted},
      {"float format tag 3", riff({fmt({.tag = 3}), data(2)}), WavError::UnsupportedFormat},
      {"extensible format tag", riff({fmt({.tag = 0xFFFE, .len = 40}), data(2)}),
       WavError::UnsupportedFormat},
      {"8 bits per sample", riff({fmt({.bits = 8}), data(2)}), WavError::UnsupportedFormat},
      {"24 bits per sample", riff({fmt({.channels = 1, .block_align = 3, .bits = 24}), data(3)}),
       WavError::UnsupportedFormat},
      {"32 bits per sample", riff({fmt({.bits = 32}), data(4)}), WavError::UnsupportedFormat},
      {"format decided before alignment", riff({fmt({.tag = 3, .channels = 0}), data(2)}),
       WavError::UnsupportedFormat},
      {"channel count 0", riff({fmt({.channels = 0}), data(0)}), WavError::BadBlockAlign},
      {"stereo with block alignment 2", riff({fmt({.channels = 2, .block_align = 2}), data(4)}),
       WavError::BadBlockAlign},
      {"mono with block alignment 4", riff({fmt({.block_align = 4}), data(4)}),
       WavError::BadBlockAlign},
      {"65535 channels: twice the count does not wrap to 16 bits",
       riff({fmt({.channels = 65535, .block_align = 65534}), data(0)}), WavError::BadBlockAlign},
      {"alignment decided before whole frames",
       riff({fmt({.channels = 2, .block_align = 2}), data(6)}), WavError::BadBlockAlign},
      {"stereo with 6 data bytes", riff({fmt({.channels = 2}), data(6)}), WavError::PartialFrame},
      {"mono with 3 data bytes", riff({fmt(), data(3)}), WavError::PartialFrame},
      {"stereo with 8 data bytes", riff({fmt({.channels = 2}), data(8)}), kAccepted},
      {"empty data", riff({fmt(), data(0)}), kAccepted},
      {"sample rate 0", riff({fmt({.rate = 0}), data(2)}), kAccepted},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.rule);
    const ExactCopy in(c.file);
    const auto got = parse(in.bytes());
    if (c.want) {
      // Stops here if the file parsed, because error() below needs a refusal.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.want) << message(got.error());
    } else {
      EXPECT_TRUE(got.has_value()) << message(got.error());
    }
  }
}

TEST(Parse, ReturnsEveryChunkAsAViewIntoTheInput) {
  // The data, seal and look-alike chunks stand among others, with an odd one before the audio, so
  // a wrong step over the pad byte would shift each view after it.
  const std::vector<Part> parts = {
      chunk("LIST", 4), fmt({.channels = 2, .rate = 44100, .len = 18}),
      chunk("JUNK", 3), data(8),
      chunk("ORSN", 6), chunk("orsn", 2),
  };
  const ExactCopy in(riff(parts, 0xFF));
  const auto got = parse(in.bytes());
  ASSERT_TRUE(got.has_value()) << message(got.error());

  const std::vector<Chunk> chunks = listed(*got);
  // Asserted, because the loop and the checks after it index chunks by position.
  ASSERT_EQ(chunks.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(parts[i].id);
    const Chunk& c = chunks[i];
    EXPECT_TRUE(std::ranges::equal(c.id, parts[i].id));
    EXPECT_TRUE(std::ranges::equal(c.body, parts[i].body));  // pad byte not included
  }
  // Header 12, LIST 8+4, fmt 8+18, JUNK 8+3+pad, then the data chunk's header.
  EXPECT_EQ(got->data.data(), in.bytes().data() + 70);
  // Equal addresses, not just equal bytes, show that the two results name one place in the input:
  // index 3 is data and index 4 is ORSN.
  EXPECT_EQ(got->data.data(), chunks[3].body.data());
  ASSERT_TRUE(got->seal.has_value());
  EXPECT_EQ(got->seal->data(), chunks[4].body.data());
  EXPECT_EQ(got->seal->size(), 6u);
  EXPECT_EQ(got->format().sample_rate, 44100u);
  EXPECT_EQ(got->format().channels, 2);
  EXPECT_EQ(got->format().bits_per_sample, 16);
  // 2 channels of 2 bytes make a frame of 4, and the 8 data bytes hold 2 frames.
  EXPECT_EQ(got->format().frame_size(), 4u);
  EXPECT_EQ(got->format().n_frames, 2u);
}

TEST(Parse, HasNoSealWithoutAnOrsnChunk) {
  // Ids are matched by case, so orsn passes as an unknown chunk. The empty data chunk is accepted
  // too and counts 0 frames.
  const ExactCopy in(riff({fmt(), data(0), chunk("orsn", 2)}));
  const auto got = parse(in.bytes());
  ASSERT_TRUE(got.has_value()) << message(got.error());
  EXPECT_FALSE(got->seal.has_value());
  EXPECT_EQ(got->format().n_frames, 0u);
}

// A file read through a source that logs what it is asked for, and can be made to fail.
class LoggingSource final : public Source {
 public:
  // Keeps a reference, so the file must be a named object that outlives the source.
  explicit LoggingSource(const File& file) : file_(file) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return file_.size(); }
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Logged before the check below, so a refused read is recorded too.
    reads.push_back({offset, out.size()});
    // Refuses a read that ends past fail_from; one that ends exactly there passes. While it is
    // unset, nothing is refused.
    if (fail_from && offset + out.size() > *fail_from) return false;
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }
  std::vector<Extent> reads;
  std::optional<std::uint64_t> fail_from;

 private:
  const File& file_;
};

TEST(ParseLayout, ReadsHeadersAndTheFmtFieldsOnly) {
  // A LIST chunk of 10 bytes, then fmt, 400 bytes of audio, and an odd chunk with its pad byte.
  const File file = riff({chunk("LIST", 10), fmt(), data(400), chunk("JUNK", 3)});
  LoggingSource source(file);
  const auto layout = parse_layout(source);
  ASSERT_TRUE(layout.has_value());
  // 12 of RIFF header, 18 for LIST with its header, 24 for fmt and 8 for the data chunk's header
  // put the audio at 62; 400 bytes at 2 a frame are 200 frames.
  EXPECT_EQ(layout->data, (Extent{.offset = 12 + 18 + 24 + 8, .len = 400}));
  EXPECT_FALSE(layout->seal.has_value());
  EXPECT_EQ(layout->format.n_frames, 200u);
  // The RIFF header, four chunk headers and the 16 bytes of fmt fields: no other body byte.
  const std::vector<Extent> want = {
      {0, 12}, {12, 8}, {30, 8}, {54, 8}, {462, 8}, {38, 16},
  };
  // Order counts as well: the headers come first, each where the body before it ends (54 + 8 + 400
  // = 462), and the fmt fields at 38 are read once the last header has been. This must be compared
  // before walk_chunks runs, which reads through the same source and would add to the log.
  EXPECT_EQ(source.reads, want);

  // The walk visits the same chunks.
  std::vector<Extent> bodies;
  EXPECT_TRUE(walk_chunks(source, [&](const ChunkId&, Extent body) {
    bodies.push_back(body);
    return true;
  }));
  // Bodies start 8 bytes after their header and leave the pad out: JUNK is {470, 3} though the
  // file goes on to 474.
  EXPECT_EQ(bodies, (std::vector<Extent>{{20, 10}, {38, 16}, {62, 400}, {470, 3}}));
}

TEST(ParseLayout, AFailedReadFailsTheParse) {
  const File file = riff({fmt(), data(400)});
  // A limit of 0 refuses the first read. 20 lets through the RIFF header and the fmt chunk's
  // header, which ends at exactly 20, and 40 refuses the data chunk's header, at 36 to 44.
  for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{20}, std::uint64_t{40}}) {
    SCOPED_TRACE(from);
    LoggingSource source(file);
    source.fail_from = from;
    EXPECT_FALSE(parse_layout(source).has_value());
  }
}

TEST(WavError, EveryVariantHasItsMessage) {
  const struct {
    WavError e;
    std::string_view text;
  } cases[] = {
      {WavError::TooShort, "file is too short to be a WAV file"},
      {WavError::NotRiffWave, "not a RIFF/WAVE file"},
      {WavError::ChunkPastEnd, "a chunk runs past the end of the file"},
      {WavError::NoFmt, "no fmt chunk"},
      {WavError::NoData, "no data chunk"},
      {WavError::DuplicateFmtOrData, "more than one fmt or data chunk"},
      {WavError::DuplicateSeal, "more than one ORSN manifest chunk"},
      {WavError::UnsupportedFormat, "only 16-bit integer PCM WAV is supported"},
      {WavError::BadBlockAlign, "inconsistent block alignment"},
      {WavError::PartialFrame, "data length is not a whole number of frames"},
      {WavError::TrailingBytes, "bytes after the end of the RIFF container"},
      {WavError::SizeMismatch, "RIFF size does not match the chunks"},
      {WavError::TooLarge, "chunk or file larger than 4 GiB"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    // The table must follow the enumeration's order, since the index stands for the code: TooShort
    // is 0 and TooLarge 12. An enumerator put in the middle needs its row at the same place.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].e), i);  // declaration order
    EXPECT_EQ(message(cases[i].e), cases[i].text);
  }
}

}  // namespace
}  // namespace orsena::core::wav
