// 16-bit PCM in the extensible fmt form: taken only when the reader is asked to, and sealed under
// a plain fmt chunk around the same audio bytes, every other chunk kept.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "file/digests.h"
#include "file/seal.h"
#include "file/verify.h"
#include "keys.h"
#include "support/append.h"
#include "wav/sealed_file.h"
#include "wav/source.h"
#include "wav/wav.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;

struct Extensible {
  std::uint16_t bits = 16;
  std::uint16_t ext_len = 22;
  std::uint16_t valid_bits = 16;
  std::uint16_t sub_format = 1;  // the first two bytes of the GUID
  std::size_t len = 40;          // the fmt body's length, cut or padded to it
};

// A fmt body as ffmpeg writes it for 6 channels: the 16 bytes of fields under the extensible
// tag, the extension's length, valid bits, a channel mask and the sub-format GUID.
test::TestChunk extensible_fmt(std::uint16_t channels, const Extensible& e = {}) {
  test::TestChunk c = test::fmt_chunk(48000, channels, e.bits, 0xFFFE);
  test::append_le<std::uint16_t>(c.body, e.ext_len);
  test::append_le<std::uint16_t>(c.body, e.valid_bits);
  test::append_le<std::uint32_t>(c.body, 0x3F);  // 5.1
  test::append_le<std::uint16_t>(c.body, e.sub_format);
  const ByteVec rest = test::hex("0000 0000 1000 8000 00aa 0038 9b71");
  c.body.insert(c.body.end(), rest.begin(), rest.end());
  c.body.resize(e.len);
  return c;
}

ByteVec file_with(const test::TestChunk& fmt, std::uint16_t channels = 6) {
  return test::riff({{test::chunk_id("LIST"), ByteVec(7, 'i')}, fmt,
                     test::data_chunk(300, channels), {test::chunk_id("JUNK"), ByteVec(4, 'j')}});
}

std::expected<wav::Layout, wav::WavError> layout_of(const ByteVec& file, wav::Headers headers) {
  wav::MemorySource source(file);
  return wav::parse_layout(source, headers);
}

TEST(ExtensibleHeader, IsTakenOnlyWhenAskedAndOnlyFor16BitPcm) {
  const struct {
    const char* name;
    ByteVec file;
    bool taken;  // with Headers::Extensible
  } cases[] = {
      {"16-bit PCM, as ffmpeg writes it", file_with(extensible_fmt(6)), true},
      {"a longer extension", file_with(extensible_fmt(6, {.ext_len = 24, .len = 42})), true},
      {"12 valid bits", file_with(extensible_fmt(6, {.valid_bits = 12})), false},
      {"float", file_with(extensible_fmt(6, {.sub_format = 3})), false},
      {"24-bit PCM", file_with(extensible_fmt(6, {.bits = 24})), false},
      {"no sub-format", file_with(extensible_fmt(6, {.ext_len = 0, .len = 18})), false},
      {"an extension shorter than it says", file_with(extensible_fmt(6, {.ext_len = 20})), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without asking, the reader says what it always did.
    auto plain = layout_of(c.file, wav::Headers::Plain);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), wav::WavError::UnsupportedFormat);
    auto asked = layout_of(c.file, wav::Headers::Extensible);
    ASSERT_EQ(asked.has_value(), c.taken);
    if (c.taken) {
      EXPECT_TRUE(asked->extensible);
      EXPECT_EQ(asked->format.channels, 6);
      EXPECT_EQ(asked->format.n_frames, 300u);
    } else {
      EXPECT_EQ(asked.error(), wav::WavError::UnsupportedFormat);
    }
  }
  // A plain header is read the same either way.
  const ByteVec plain = file_with(test::fmt_chunk(48000, 6));
  EXPECT_FALSE(layout_of(plain, wav::Headers::Extensible)->extensible);
}

// The sealed file made from the layout, in memory, as the tool writes it through its pieces.
ByteVec seal_through_pieces(const ByteVec& file, const wav::Layout& layout) {
  auto pending = begin_seal(layout, {.mode = SealMode::Circle,
                                     .key = test::kCircleKey,
                                     .key_id = 9,
                                     .created_unix = 0,
                                     .counter = 0,
                                     .chunk_frames = 128});
  EXPECT_TRUE(pending.has_value());
  const bytes::View audio = bytes::View(file).subspan(static_cast<std::size_t>(layout.data.offset),
                                                      static_cast<std::size_t>(layout.data.len));
  pending->record(0, digests(audio, pending->chunk_size()));
  const ByteVec body = pending->finish();
  ByteVec out(static_cast<std::size_t>(pending->file().size()));
  wav::MemorySource source(file);
  EXPECT_TRUE(pending->file().for_each_piece(source, [&](const wav::Piece& p) {
    bytes::View from = p.bytes;
    if (p.kind == wav::Piece::Kind::Seal) from = body;
    if (p.kind == wav::Piece::Kind::Copy || p.kind == wav::Piece::Kind::Audio) {
      from = bytes::View(file).subspan(static_cast<std::size_t>(p.from),
                                       static_cast<std::size_t>(p.len));
    }
    EXPECT_EQ(from.size(), p.len);
    std::ranges::copy(from, out.begin() + static_cast<std::ptrdiff_t>(p.at));
    return true;
  }));
  return out;
}

TEST(ExtensibleHeader, SealsUnderAPlainHeaderAroundTheSameAudio) {
  // The odd extension length makes the old fmt chunk's size differ by more than its padding.
  for (const Extensible& e : {Extensible{}, Extensible{.ext_len = 23, .len = 41}}) {
    SCOPED_TRACE(e.len);
    const ByteVec file = file_with(extensible_fmt(6, e));
    const auto layout = layout_of(file, wav::Headers::Extensible).value();
    const ByteVec sealed = seal_through_pieces(file, layout);

    const auto before = test::chunks_of(file);
    const auto after = test::chunks_of(sealed);
    EXPECT_EQ(test::ids_of(after),
              (std::vector<std::string>{"LIST", "fmt ", "data", "JUNK", "ORSN"}));
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0].body, before[0].body);
    EXPECT_EQ(after[1].body, test::fmt_chunk(48000, 6).body);  // plain PCM, nothing else
    EXPECT_EQ(after[2].body, before[2].body);                  // the audio, byte for byte
    EXPECT_EQ(after[3].body, before[3].body);

    // A reader of plain headers takes it, and its seal holds.
    std::vector<CircleKey> keys;
    keys.push_back({.key = test::copy_of(test::kCircleKey), .key_id = 9});
    const auto report = verify_wav(sealed, {.circle_keys = keys, .pinned_public_keys = {}});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->reason, Reason::None);
  }
}

}  // namespace
}  // namespace orsena::core::file
