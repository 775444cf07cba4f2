/*
 * Digests audio in fixed-size chunks, whether it is held whole, as a range, as a separate piece or
 * as a stream. digests() sizes its result and fills it through digests_into(), while
 * piece_digests() takes bytes that already start on a chunk boundary. DigestStream carries a cut
 * chunk from one update() to the next, so finish() has to follow the last piece or a short final
 * chunk gets no digest.
 */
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

std::vector<crypto::Digest> piece_digests(bytes::View piece, std::uint64_t chunk_size,
                                          std::uint64_t first_chunk) {
  std::vector<crypto::Digest> out(
      static_cast<std::size_t>(crypto::chunk_count(piece.size(), chunk_size)));
  // The index is a 32-bit quantity; the whole-file digests wrap it the same way.
  if (!out.empty()) {
    crypto::chunk_digests(piece, chunk_size, static_cast<std::uint32_t>(first_chunk), out);
  }
  return out;
}

void digests_into(bytes::View audio, std::uint64_t chunk_size, std::uint64_t first_chunk,
                  std::span<crypto::Digest> out) {
  const std::uint64_t n_chunks = crypto::chunk_count(audio.size(), chunk_size);
  // An empty range that starts right at the end passes this test and returns below without
  // hashing.
  if (first_chunk > n_chunks || out.size() > n_chunks - first_chunk) {
    broken_precondition("file::digests_into: chunk range past the end of the audio");
  }
  if (out.empty()) return;
  const std::uint64_t begin = first_chunk * chunk_size;
  // The last chunk may be short: for 2500 bytes in chunks of 1000, two digests from chunk 1 cover
  // min(2000, 1500) = 1500 bytes.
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

DigestStream::DigestStream(std::uint64_t chunk_size) noexcept
    : chunk_size_(chunk_size), next_chunk_(0), keeps_(true) {}

// Only hands out the places; the caller advances written_ once they are filled. In a stream that
// keeps its digests, the resize may move them, so earlier spans, including those from kept(), may
// dangle.
std::span<crypto::Digest> DigestStream::next(std::size_t n) {
  if (keeps_) {
    kept_.resize(written_ + n);
    return std::span(kept_).subspan(written_, n);
  }
  if (n > out_.size() - written_) {
    broken_precondition("file::DigestStream: more audio than digests to hold");
  }
  return out_.subspan(written_, n);
}

// Fills the open chunk first, then hashes whole chunks in one call, then opens a chunk for the
// rest. With chunks of 1000, a piece of 1500 gives one digest and leaves 500 open; a piece of 700
// then closes that chunk and leaves 200 open.
void DigestStream::update(bytes::View piece) {
  const auto index = [this] { return static_cast<std::uint32_t>(next_chunk_); };
  if (open_len_ != 0) {
    const std::uint64_t take = std::min<std::uint64_t>(chunk_size_ - open_len_, piece.size());
    open_.update(piece.first(static_cast<std::size_t>(take)));
    open_len_ += take;
    piece = piece.subspan(static_cast<std::size_t>(take));
    if (open_len_ < chunk_size_) return;
    next(1)[0] = open_.finish();
    ++written_;
    ++next_chunk_;
    open_len_ = 0;
  }
  const std::uint64_t whole = piece.size() / chunk_size_;
  if (whole != 0) {
    crypto::chunk_digests(piece.first(static_cast<std::size_t>(whole * chunk_size_)), chunk_size_,
                          index(), next(static_cast<std::size_t>(whole)));
    written_ += static_cast<std::size_t>(whole);
    next_chunk_ += whole;
    piece = piece.subspan(static_cast<std::size_t>(whole * chunk_size_));
  }
  // A stream that keeps its digests skips the check, because next() would grow kept_ by an entry
  // that kept() shows before it is filled.
  if (!piece.empty()) {
    // A chunk opened must have a place when it closes.
    if (!keeps_) (void)next(1);
    open_ = crypto::ChunkDigester(index());
    open_.update(piece);
    open_len_ = piece.size();
  }
}

// Audio that ended on a chunk boundary has nothing open, and a repeated call returns the same
// count.
std::size_t DigestStream::finish() {
  if (open_len_ != 0) {
    next(1)[0] = open_.finish();
    ++written_;
    ++next_chunk_;
    open_len_ = 0;
  }
  return written_;
}

}  // namespace orsena::core::file
