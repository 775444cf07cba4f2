#pragma once
// A recording still being written to a pipe. Its writer cannot go back to fill in the sizes, so
// the header carries placeholders and the data chunk runs to the end of the stream. The reader
// takes a file only once it is finished; this reads a stream's head, the bytes before its audio,
// and stands for the finished file that the head and the audio after it make.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::wav {

// The most bytes a stream's head may take up to its audio. A longer one (a large chunk in front of
// the audio) is not taken as streamed, and the stream is read whole, as any other file is.
inline constexpr std::uint64_t kMaxStreamHead = std::uint64_t{1} << 20;

// What the first bytes of a stream say.
struct StreamHead {
  enum class Kind : std::uint8_t {
    NeedMore,  // they end before the data chunk's header
    Finished,  // no streamed header: the stream is a file like any other, to be read whole
    Streamed,  // a streamed header, of a file the reader takes
  };
  Kind kind = Kind::NeedMore;
  std::uint64_t len = 0;  // Streamed: the head's length, the data chunk's header included

  friend constexpr bool operator==(const StreamHead&, const StreamHead&) = default;
};

// Reads the head of a stream from `prefix`, its first bytes (any number of them). Streamed when
// the data chunk's size is a placeholder, the RIFF size is one too or declares no chunk after the
// data, and the reader accepts the head written again with true sizes and no audio; Finished for
// anything else (no RIFF/WAVE header, true sizes, chunks declared after the data, a format the
// reader refuses, a head longer than kMaxStreamHead), so that the reader says what it finds there.
[[nodiscard]] StreamHead read_stream_head(bytes::View prefix);

// The finished file of a streamed `head` (read_stream_head()'s bytes, which must outlive it) and
// the `audio_len` bytes of audio that came after it: the head with the RIFF size and the data size
// that the audio gives, the audio, then a pad byte after an odd audio. Only the head can be read
// through it; the audio is never read by the reader or the writer's plan, which look at chunk
// headers only. Made in constant time, so that a sealer may make one as each piece arrives.
class FinishedStream final : public Source {
 public:
  FinishedStream(bytes::View head, std::uint64_t audio_len) noexcept;
  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }
  // The head's bytes, its two sizes as the audio gives them.
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  // What the reader says of the finished file: TooLarge when its sizes do not fit 32 bits,
  // otherwise as parse_layout(), so that a stream that ends mid-frame is refused as a finished
  // file of that length would be.
  [[nodiscard]] std::expected<Layout, WavError> layout();

 private:
  bytes::View head_;
  std::array<std::uint8_t, 4> riff_size_{};
  std::array<std::uint8_t, 4> data_size_{};
  std::uint64_t size_ = 0;
  bool fits_ = true;
};

}  // namespace orsena::core::wav
