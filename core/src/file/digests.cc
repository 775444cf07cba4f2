#include "file/digests.h"

#include <algorithm>

#include "crypto/chunk_digests.h"
#include "file/precondition.h"

namespace orsena::core::file {

std::vector<crypto::Digest> digests(bytes::View audio, std::uint64_t chunk_size) {
  // No more chunks than bytes, so the count fits a size_t.
  std::vector<crypto::Digest> out(
      static_cast<std::size_t>(crypto::chunk_count(audio.size(), chunk_size)));
  digests_into(audio, chunk_size, 0, out);
  return out;
}

void digests_into(bytes::View audio, std::uint64_t chunk_size, std::uint64_t first_chunk,
                  std::span<crypto::Digest> out) {
  const std::uint64_t n_chunks = crypto::chunk_count(audio.size(), chunk_size);
  if (first_chunk > n_chunks || out.size() > n_chunks - first_chunk) {
    broken_precondition("file::digests_into: chunk range past the end of the audio");
  }
  if (out.empty()) return;
  const std::uint64_t begin = first_chunk * chunk_size;
  const std::uint64_t len = std::min<std::uint64_t>(out.size() * chunk_size, audio.size() - begin);
  // With at least one digest to make, the range starts and ends inside the audio.
  const bytes::View run =
      audio.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(len));
  // The index is a 32-bit quantity; the whole-file digests wrap it the same way.
  crypto::chunk_digests(run, chunk_size, static_cast<std::uint32_t>(first_chunk), out);
}

DigestStream::DigestStream(std::uint64_t chunk_size, std::uint64_t first_chunk,
                           std::span<crypto::Digest> out) noexcept
    : chunk_size_(chunk_size), next_chunk_(first_chunk), out_(out) {}

void DigestStream::update(bytes::View piece) {
  const auto index = [this] { return static_cast<std::uint32_t>(next_chunk_); };
  const auto emit = [this](const crypto::Digest& d) {
    out_[written_++] = d;
    ++next_chunk_;
  };
  const auto room = [this] {
    if (written_ == out_.size()) {
      broken_precondition("file::DigestStream: more audio than digests to hold");
    }
  };
  if (open_len_ != 0) {
    const std::uint64_t take = std::min<std::uint64_t>(chunk_size_ - open_len_, piece.size());
    open_.update(piece.first(static_cast<std::size_t>(take)));
    open_len_ += take;
    piece = piece.subspan(static_cast<std::size_t>(take));
    if (open_len_ < chunk_size_) return;
    emit(open_.finish());
    open_len_ = 0;
  }
  const std::uint64_t whole = piece.size() / chunk_size_;
  if (whole > out_.size() - written_) room();
  if (whole != 0) {
    crypto::chunk_digests(piece.first(static_cast<std::size_t>(whole * chunk_size_)), chunk_size_,
                          index(), out_.subspan(written_, static_cast<std::size_t>(whole)));
    written_ += static_cast<std::size_t>(whole);
    next_chunk_ += whole;
    piece = piece.subspan(static_cast<std::size_t>(whole * chunk_size_));
  }
  if (!piece.empty()) {
    room();
    open_ = crypto::ChunkDigester(index());
    open_.update(piece);
    open_len_ = piece.size();
  }
}

std::size_t DigestStream::finish() {
  if (open_len_ != 0) {
    out_[written_++] = open_.finish();
    ++next_chunk_;
    open_len_ = 0;
  }
  return written_;
}

}  // namespace orsena::core::file
