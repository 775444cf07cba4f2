// The writer of sealed files. plan_sealed() decides the length and every size refusal, and
// SealedFile::for_each_piece() lays the file out; write_sealed_into() and
// write_sealed_in_place() carry the plan out in memory, as any other writer does elsewhere.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <limits>

#include "bytes/writer.h"
#include "wav/layout.h"
#include "wav/sealed_file.h"
#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::wav {

namespace {

using layout::kChunkHeaderLen;
using layout::kRiffHeaderLen;
using layout::kRiffId;
using layout::kWaveId;

// A chunk size is a 32-bit field.
constexpr std::uint64_t kMaxBodyLen = std::numeric_limits<std::uint32_t>::max();
// The RIFF size (chunk area + 4 for "WAVE") is a 32-bit field too.
constexpr std::uint64_t kMaxChunkAreaLen = kMaxBodyLen - 4;
// The RIFF size counts everything after itself.
constexpr std::uint64_t kRiffSizeExcluded = 8;

// The most one Bytes piece gathers, and the largest body gathered into one rather than copied
// as a piece of its own: a file of millions of empty chunks goes out in a few thousand pieces.
constexpr std::size_t kGathered = 16 * 1024;
constexpr std::uint64_t kSmallBody = 4 * 1024;

// Header, body and the pad byte after an odd body.
constexpr std::uint64_t chunk_len(std::uint64_t body_len) noexcept {
  return kChunkHeaderLen + body_len + (body_len & 1u);
}

std::array<std::uint8_t, kChunkHeaderLen> chunk_header(const ChunkId& id,
                                                       std::uint64_t body_len) noexcept {
  std::array<std::uint8_t, kChunkHeaderLen> h{};
  bytes::Writer w(h);
  w.bytes(id);
  w.u32le(static_cast<std::uint32_t>(body_len));
  return h;
}

// The body of a plain fmt chunk of 16-bit PCM.
void write_plain_fmt(const Format& format, std::span<std::uint8_t, kFmtFieldsLen> out) noexcept {
  bytes::Writer w(out);
  w.u16le(kFormatPcm);
  w.u16le(format.channels);
  w.u32le(format.sample_rate);
  w.u32le(static_cast<std::uint32_t>(format.sample_rate * format.frame_size()));  // byte rate
  w.u16le(static_cast<std::uint16_t>(format.frame_size()));                     // block alignment
  w.u16le(format.bits_per_sample);
  assert(w.ok() && w.remaining() == 0);
}

// Walks the pieces of one sealed file, gathering the small ones.
class PieceWalk {
 public:
  PieceWalk(Source& input, const std::function<bool(const Piece&)>& visit) noexcept
      : input_(input), visit_(visit) {}

  [[nodiscard]] std::uint64_t at() const noexcept { return at_; }

  // Bytes that go out as they are, gathered with those before them.
  [[nodiscard]] bool put(bytes::View b) {
    if (b.size() > kGathered - held_ && !flush()) return false;
    std::ranges::copy(b, gathered_.begin() + static_cast<std::ptrdiff_t>(held_));
    held_ += b.size();
    at_ += b.size();
    return true;
  }
  // `len` bytes of the input at `from` (Copy, Audio) or of the seal (Seal). A small body of a
  // kept chunk is read and gathered; the audio and the seal are always pieces of their own.
  [[nodiscard]] bool body(Piece::Kind kind, std::uint64_t from, std::uint64_t len) {
    if (kind == Piece::Kind::Copy && len <= kSmallBody) {
      if (len > kGathered - held_ && !flush()) return false;
      const auto n = static_cast<std::size_t>(len);
      if (!input_.read(from, std::span(gathered_).subspan(held_, n))) return false;
      held_ += n;
      at_ += len;
      return true;
    }
    if (!flush()) return false;
    const Piece p{.kind = kind, .at = at_, .len = len, .bytes = {}, .from = from};
    at_ += len;
    return visit_(p);
  }
  [[nodiscard]] bool flush() {
    if (held_ == 0) return true;
    const Piece p{.kind = Piece::Kind::Bytes,
                  .at = at_ - held_,
                  .len = held_,
                  .bytes = bytes::View(gathered_).first(held_),
                  .from = 0};
    held_ = 0;
    return visit_(p);
  }

 private:
  Source& input_;
  const std::function<bool(const Piece&)>& visit_;
  std::array<std::uint8_t, kGathered> gathered_{};
  std::size_t held_ = 0;
  std::uint64_t at_ = 0;  // the sealed file so far, the gathered bytes included
};

}  // namespace

std::expected<SealedFile, WavError> plan_sealed(const Layout& input,
                                                std::uint64_t seal_body_len) noexcept {
  if (seal_body_len > kMaxBodyLen) return std::unexpected(WavError::TooLarge);
  // The chunks tile the area, so the ones kept take all of it but the old seal chunk.
  const std::uint64_t old_seal = input.seal ? chunk_len(input.seal->len) : 0;
  // An extensible fmt chunk gives way to a plain one, which is shorter.
  const std::uint64_t old_fmt = input.extensible ? chunk_len(input.fmt.len) : 0;
  const std::uint64_t new_fmt = input.extensible ? chunk_len(kFmtFieldsLen) : 0;
  assert(kRiffHeaderLen + old_seal + old_fmt <= input.file_size);
  const std::uint64_t area = input.file_size - kRiffHeaderLen - old_seal - old_fmt + new_fmt +
                             chunk_len(seal_body_len);
  if (area > kMaxChunkAreaLen) return std::unexpected(WavError::TooLarge);
  SealedFile plan;
  plan.input_ = input;
  plan.seal_body_len_ = seal_body_len;
  plan.size_ = kRiffHeaderLen + area;
  return plan;
}

bool SealedFile::for_each_piece(Source& input,
                                const std::function<bool(const Piece&)>& visit) const {
  static constexpr std::uint8_t kPad[1] = {0x00};  // whatever the input held there
  PieceWalk walk(input, visit);
  std::array<std::uint8_t, kRiffHeaderLen> riff{};
  bytes::Writer head(riff);
  head.bytes(kRiffId);
  head.u32le(static_cast<std::uint32_t>(size_ - kRiffSizeExcluded));
  head.bytes(kWaveId);
  if (!walk.put(riff)) return false;

  const bool walked = walk_chunks(input, [&](const ChunkId& id, Extent body) {
    if (id == kSealId) return true;  // the old seal goes; the new one always comes last
    if (body == input_.fmt && input_.extensible) {
      std::array<std::uint8_t, kFmtFieldsLen> plain{};
      write_plain_fmt(input_.format, plain);
      return walk.put(chunk_header(kFmtId, plain.size())) && walk.put(plain);
    }
    const auto kind = body == input_.data ? Piece::Kind::Audio : Piece::Kind::Copy;
    return walk.put(chunk_header(id, body.len)) && walk.body(kind, body.offset, body.len) &&
           ((body.len & 1u) == 0 || walk.put(kPad));
  });
  if (!walked) return false;
  if (!(walk.put(chunk_header(kSealId, seal_body_len_)) &&
        walk.body(Piece::Kind::Seal, 0, seal_body_len_) &&
        ((seal_body_len_ & 1u) == 0 || walk.put(kPad)) && walk.flush())) {
    return false;
  }
  assert(walk.at() == size_);
  return true;
}

void write_plain_header(const Format& format,
                        std::span<std::uint8_t, kPlainHeaderLen> out) noexcept {
  const std::uint64_t data_len = format.n_frames * format.frame_size();
  assert(data_len <= kMaxChunkAreaLen - (kPlainHeaderLen - kRiffHeaderLen));
  bytes::Writer w(out);
  w.bytes(kRiffId);
  w.u32le(static_cast<std::uint32_t>(kPlainHeaderLen - kRiffSizeExcluded + data_len));
  w.bytes(kWaveId);
  w.bytes(kFmtId);
  w.u32le(static_cast<std::uint32_t>(kFmtFieldsLen));
  std::array<std::uint8_t, kFmtFieldsLen> fmt{};
  write_plain_fmt(format, fmt);
  w.bytes(fmt);
  w.bytes(kDataId);
  w.u32le(static_cast<std::uint32_t>(data_len));
  assert(w.ok() && w.remaining() == 0);
}

std::expected<std::uint64_t, WavError> sealed_size(const ParsedWav& input,
                                                   std::uint64_t seal_body_len) noexcept {
  auto plan = plan_sealed(input.layout, seal_body_len);
  if (!plan) return std::unexpected(plan.error());
  return plan->size();
}

void write_sealed_into(const ParsedWav& input, bytes::View seal_body,
                       std::span<std::uint8_t> out) {
  const auto plan = plan_sealed(input.layout, seal_body.size());
  assert(plan && plan->size() == out.size());
  const bytes::View file = input.file;
  MemorySource source(file);
  const bool written = plan->for_each_piece(source, [&](const Piece& p) {
    bytes::View from = p.bytes;
    if (p.kind == Piece::Kind::Seal) from = seal_body;
    if (p.kind == Piece::Kind::Copy || p.kind == Piece::Kind::Audio) {
      from = file.subspan(static_cast<std::size_t>(p.from), static_cast<std::size_t>(p.len));
    }
    std::ranges::copy(from, out.begin() + static_cast<std::ptrdiff_t>(p.at));
    return true;
  });
  assert(written);
  (void)written;
}

void write_sealed_in_place(const ParsedWav& input, bytes::View seal_body,
                           std::span<std::uint8_t> file) {
  const auto plan = plan_sealed(input.layout, seal_body.size());
  assert(!input.seal && plan && plan->size() == file.size());
  // `file` starts with the input, so its chunks are walked there, where they are now. The kept
  // chunks stay where they are; writing gathered bytes back (the same but for the RIFF size and
  // pad bytes) never touches a header the walk has still to read.
  MemorySource source(bytes::View(file).first(static_cast<std::size_t>(input.layout.file_size)));
  const bool written = plan->for_each_piece(source, [&](const Piece& p) {
    if (p.kind == Piece::Kind::Copy || p.kind == Piece::Kind::Audio) {
      assert(p.at == p.from);
      return true;
    }
    const bytes::View from = p.kind == Piece::Kind::Bytes ? p.bytes : seal_body;
    std::ranges::copy(from, file.begin() + static_cast<std::ptrdiff_t>(p.at));
    return true;
  });
  assert(written);
  (void)written;
}

}  // namespace orsena::core::wav
