#include "wav/streamed.h"

#include <algorithm>
#include <limits>

#include "bytes/reader.h"
#include "bytes/writer.h"
#include "wav/layout.h"

namespace orsena::core::wav {

namespace {

using layout::kChunkHeaderLen;
using layout::kRiffHeaderLen;
using layout::placeholder;

// The RIFF size counts everything after itself; the data size is the last field of the head.
constexpr std::uint64_t kRiffSizeAt = 4;
constexpr std::uint64_t kRiffSizeExcluded = 8;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

}  // namespace

StreamHead read_stream_head(bytes::View prefix) {
  constexpr StreamHead kNeedMore{};
  constexpr StreamHead kFinished{.kind = StreamHead::Kind::Finished, .len = 0};
  bytes::Reader r(prefix);
  ChunkId riff{};
  std::uint32_t riff_size = 0;
  ChunkId wave{};
  if (!(r.copy(riff) && r.u32le(&riff_size) && r.copy(wave))) return kNeedMore;
  if (riff != layout::kRiffId || wave != layout::kWaveId) return kFinished;
  // The chunks in front of the audio, whole: the head is kept to be written again.
  for (std::uint64_t pos = kRiffHeaderLen;;) {
    if (pos + kChunkHeaderLen > kMaxStreamHead) return kFinished;
    if (prefix.size() < pos + kChunkHeaderLen) return kNeedMore;
    bytes::Reader h(prefix.subspan(static_cast<std::size_t>(pos)));
    ChunkId id{};
    std::uint32_t len = 0;
    if (!(h.copy(id) && h.u32le(&len))) return kNeedMore;
    const std::uint64_t body = pos + kChunkHeaderLen;
    if (id != kDataId) {
      pos = body + len + (len & 1u);
      continue;
    }
    // A data size that is true, or a RIFF size that declares chunks after the data, is a file
    // to be read as it says.
    const bool ends_with_data =
        placeholder(riff_size) || std::uint64_t{riff_size} + kRiffSizeExcluded <= body + len;
    if (!placeholder(len) || !ends_with_data) return kFinished;
    FinishedStream empty(prefix.first(static_cast<std::size_t>(body)), 0);
    if (!empty.layout()) return kFinished;
    return {.kind = StreamHead::Kind::Streamed, .len = body};
  }
}

FinishedStream::FinishedStream(bytes::View head, std::uint64_t audio_len) noexcept
    : head_(head), size_(head.size() + audio_len + (audio_len & 1u)) {
  const std::uint64_t riff_size = size_ - kRiffSizeExcluded;
  fits_ = audio_len <= kMax32 && riff_size <= kMax32;
  bytes::Writer(riff_size_).u32le(static_cast<std::uint32_t>(riff_size));
  bytes::Writer(data_size_).u32le(static_cast<std::uint32_t>(audio_len));
}

bool FinishedStream::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > head_.size() || out.size() > head_.size() - offset) return false;
  std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  // The two sizes, wherever the read overlaps them.
  const auto patch = [&](std::uint64_t at, const std::array<std::uint8_t, 4>& size) {
    for (std::uint64_t i = 0; i < size.size(); ++i) {
      if (at + i >= offset && at + i < offset + out.size()) {
        out[static_cast<std::size_t>(at + i - offset)] = size[static_cast<std::size_t>(i)];
      }
    }
  };
  patch(kRiffSizeAt, riff_size_);
  patch(head_.size() - 4, data_size_);
  return true;
}

std::expected<Layout, WavError> FinishedStream::layout() {
  if (!fits_) return std::unexpected(WavError::TooLarge);
  return parse_layout(*this);
}

}  // namespace orsena::core::wav
