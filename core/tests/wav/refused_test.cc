// What the description of a refused file finds in it: the container, the fmt fields as far as the
// file holds them, and the placeholder sizes of a header written to a pipe.

#include "wav/refused.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "wav/source.h"

namespace orsena::core::wav {
namespace {

using testing::File;
using testing::fmt;
using testing::plus;
using testing::riff;

// A fmt body of the extensible header, 40 bytes: the fields, then the extension, whose GUID
// starts with the tag it stands for.
File extensible(std::uint16_t channels, std::uint16_t sub_format) {
  File body = fmt({.tag = kFormatExtensible, .channels = channels, .rate = 48000}).body;
  testing::put_le(body, 22, 2);
  testing::put_le(body, 16, 2);
  testing::put_le(body, 0x3F, 4);
  testing::put_le(body, sub_format, 2);
  body.resize(40);
  return body;
}

// A header as a writer streaming to a pipe leaves it: the given sizes, and 100 bytes of audio.
File streamed(std::uint32_t riff_size, std::uint32_t data_size) {
  File f = plus(riff({fmt()}), testing::header("data", data_size));
  return plus(testing::with_riff_size(f, riff_size), testing::filler(100));
}


TEST(DescribeRefused, FindsWhatTheHeadersSay) {
  const FoundFormat pcm16{.tag = kFormatPcm, .channels = 1, .sample_rate = 8000,
                          .bits_per_sample = 16, .sub_format = std::nullopt};
  const auto riff_with = [](std::uint32_t riff_size, std::optional<FoundFormat> format,
                            std::optional<Extent> data, bool streamed) {
    Refused r;
    r.container = Container::Riff;
    r.wave = true;
    r.riff_size = riff_size;
    r.format = format;
    r.data = data;
    r.streamed = streamed;
    return r;
  };
  struct Case {
    const char* name;
    File file;
    Refused want;  // but for the error, which is the reader's
  };
  const File pcm24 = riff({fmt({.channels = 2, .rate = 48000, .block_align = 6, .bits = 24}),
                           testing::data(600)});
  FoundFormat f24 = pcm16;
  f24.channels = 2;
  f24.sample_rate = 48000;
  f24.bits_per_sample = 24;
  FoundFormat ext = pcm16;
  ext.tag = kFormatExtensible;
  ext.channels = 6;
  ext.sample_rate = 48000;
  ext.sub_format = kFormatPcm;
  FoundFormat ext_short = ext;
  ext_short.sub_format = std::nullopt;
  const File fmt_cut = plus(plus(testing::head("RIFF", 36, "WAVE"), testing::header("fmt ", 16)),
                            testing::filler(10));
  Refused rf64 = riff_with(0xFFFFFFFF, pcm16, Extent{44, 0xFFFFFFFF}, false);
  rf64.container = Container::Rf64;
  File rf64_file = streamed(0xFFFFFFFF, 0xFFFFFFFF);
  rf64_file[1] = 'F', rf64_file[2] = '6', rf64_file[3] = '4';
  Refused rifx = riff_with(20, std::nullopt, std::nullopt, false);
  rifx.container = Container::Rifx;
  File rifx_file = plus(testing::head("RIFX", 20, "WAVE"), testing::header("fmt ", 0x10000000));
  Refused text;
  text.riff_size = 0x6f77206f;  // "o wo" of "hello world!"
  const File wrong_size = testing::with_riff_size(riff({fmt(), testing::data(100)}), 1000);
  // An empty data chunk, then a chunk that runs past the end of the file, the RIFF size right: a
  // finished file that was cut, not a header left by a writer that could not go back.
  const File empty_data_cut = testing::recounted(
      plus(riff({fmt(), testing::data(0)}), testing::header("LIST", 100)));

  const Case cases[] = {
      {"24-bit PCM", pcm24, riff_with(static_cast<std::uint32_t>(pcm24.size() - 8), f24,
                                      Extent{44, 600}, false)},
      {"the extensible header names its sub-format",
       riff({testing::chunk("fmt ", extensible(6, kFormatPcm)), testing::data(1200)}),
       riff_with(1260, ext, Extent{68, 1200}, false)},
      {"an extensible header too short to name it",
       riff({testing::chunk("fmt ", fmt({.tag = kFormatExtensible, .channels = 6, .rate = 48000,
                                         .len = 18}).body),
             testing::data(1200)}),
       riff_with(1238, ext_short, Extent{46, 1200}, false)},
      {"a fmt body cut by the end of the file holds no fields, not zeros", fmt_cut,
       riff_with(36, std::nullopt, std::nullopt, false)},
      {"RF64", rf64_file, rf64},
      {"RIFX", rifx_file, rifx},
      {"a streamed header: 0xFFFFFFFF", streamed(0xFFFFFFFF, 0xFFFFFFFF),
       riff_with(0xFFFFFFFF, pcm16, Extent{44, 0xFFFFFFFF}, true)},
      {"a streamed header: 0", streamed(0, 0), riff_with(0, pcm16, Extent{44, 0}, true)},
      {"a streamed header from sox", streamed(0x7ffff024, 0x7ffff000),
       riff_with(0x7ffff024, pcm16, Extent{44, 0x7ffff000}, true)},
      {"a streamed header from arecord", streamed(0x80000024, 0x80000000),
       riff_with(0x80000024, pcm16, Extent{44, 0x80000000}, true)},
      {"sizes that are only wrong are no streamed header", wrong_size,
       riff_with(1000, pcm16, Extent{44, 100}, false)},
      {"an empty data chunk under a RIFF size that fits the file is no streamed header",
       empty_data_cut, riff_with(static_cast<std::uint32_t>(empty_data_cut.size() - 8), pcm16,
                                 Extent{44, 0}, false)},
      {"not RIFF at all", File(std::string_view("hello world!!!!!").begin(),
                               std::string_view("hello world!!!!!").end()),
       text},
      {"shorter than a RIFF header", testing::filler(11), Refused{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse(c.file);
    ASSERT_FALSE(parsed.has_value());
    MemorySource source(c.file);
    const auto got = describe_refused(source, parsed.error());
    ASSERT_TRUE(got.has_value());
    Refused want = c.want;
    want.error = parsed.error();
    EXPECT_EQ(*got, want);
  }
}

// Only what the reader takes when asked (Headers::Extensible) is said to take a plain header:
// 16-bit PCM under the extensible header with the whole of PCM's GUID.
TEST(DescribeRefused, SaysWhenAPlainHeaderWouldDo) {
  File whole_guid = extensible(6, kFormatPcm);
  // The rest of {00000001-0000-0010-8000-00aa00389b71}, after the tag.
  const File tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                     0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  std::copy(tail.begin(), tail.end(), whole_guid.begin() + 26);
  File float_guid = whole_guid;
  float_guid[24] = static_cast<std::uint8_t>(kFormatFloat);
  const struct {
    const char* name;
    File fmt_body;
    bool plain_header;
  } cases[] = {
      {"16-bit PCM", whole_guid, true},
      {"a GUID that only starts as PCM's", extensible(6, kFormatPcm), false},
      {"float", float_guid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const File file = riff({testing::chunk("fmt ", c.fmt_body), testing::data(1200)});
    MemorySource source(file);
    const auto got = describe_refused(source, WavError::UnsupportedFormat);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->plain_header, c.plain_header);
  }
}

// A source whose reads past a point fail, as for a file that shrank while it was read.
class ShortSource final : public Source {
 public:
  ShortSource(const File& file, std::uint64_t readable) : file_(file), readable_(readable) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return file_.size(); }
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset + out.size() > readable_) return false;
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  const File& file_;
  std::uint64_t readable_;
};

TEST(DescribeRefused, AFailedReadFindsNothing) {
  const File file = riff({fmt({.bits = 24}), testing::data(600)});
  // In the RIFF header, a chunk header and the fmt body.
  for (const std::uint64_t readable : {std::uint64_t{6}, std::uint64_t{16}, std::uint64_t{30}}) {
    SCOPED_TRACE(readable);
    ShortSource source(file, readable);
    EXPECT_EQ(describe_refused(source, WavError::UnsupportedFormat), std::nullopt);
  }
}

}  // namespace
}  // namespace orsena::core::wav
