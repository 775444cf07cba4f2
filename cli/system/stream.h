#pragma once
// Sealing and verification as the tool does them: the library's engine (file/engine.h) over the
// tool's FileSource, its threads' note, and the tool's words for what it refuses.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file/engine.h"
#include "file/excerpt.h"
#include "file/report.h"
#include "file/seal.h"
#include "file/verify.h"
#include "system/file_source.h"
#include "system/io.h"
#include "wav/refused.h"
#include "words/report_text.h"
#include "words/wav_found.h"

namespace orsena::cli {

// Why a file has no layout or no report: the reader's refusal, with what the file holds
// instead, or a read that failed or a file that changed, in words.
struct Unread {
  std::optional<core::wav::Refused> refused;
  std::string why;  // when not refused

  // In words. `path` is the input as named, for the advice on a refused file (wav_found.h).
  [[nodiscard]] std::string text(const std::string& path) const {
    return refused ? refusal_text(*refused, path) : why;
  }
};

// The file's layout, or why there is none.
[[nodiscard]] std::expected<core::wav::Layout, Unread> read_layout(
    FileSource& in, core::wav::Headers headers = core::wav::Headers::Plain);

// The report on the file, or why there is none: the reader's refusal as read_layout() gives it,
// a read that failed, or a file that changed while it was read. With `detached`, a seal chunk's
// body from elsewhere (a detached seal), the audio is checked against it and not against any
// seal the file carries, and 16-bit PCM in the extensible header is read too: the seal is of the
// audio, whatever header holds it now.
//
// A file with no seal chunk but an excerpt chunk is verified as an excerpt
// (file::begin_verify_excerpt()), and `excerpt`, when given, says so and where it lies.
[[nodiscard]] std::expected<core::file::Report, Unread> verify_stream(
    FileSource& in, const core::file::TrustedKeys& trust, unsigned jobs,
    std::optional<core::bytes::View> detached = std::nullopt,
    std::optional<ExcerptPlace>* excerpt = nullptr);

// The proof of an excerpt in a file the reader accepted, if the file has an excerpt chunk: what
// read_excerpt() made of it (Malformed for several such chunks, or one longer than any proof),
// and the bytes it points into.
struct ReadExcerpt {
  std::vector<std::uint8_t> body;
  std::expected<core::file::Excerpt, core::file::ExcerptError> proof =
      std::unexpected(core::file::ExcerptError::Malformed);
};
[[nodiscard]] std::expected<std::optional<ReadExcerpt>, std::string> read_excerpt_chunk(
    FileSource& in);

// The digests of chunks first, first + 1, ... of `audio` into `out`, whose index in the digests
// starts at `index_base` + first (see PendingVerification::first_index()), on up to `jobs`
// threads. False when a read fails.
[[nodiscard]] bool digest_chunks(const FileSource& in, const core::wav::Extent& audio,
                                 std::uint64_t chunk_size, std::uint64_t first,
                                 std::span<core::crypto::Digest> out, std::uint32_t index_base,
                                 unsigned jobs);

// Where a sealed file goes, and the signer of a seal whose seed stays with its keeper: the
// engine's own (file/engine.h).
using SealedOutput = core::file::SealedSink;
using SignWith = core::file::SignWith;

// Writes the sealed file to `out` and returns what its manifest declares, and into `body`, when
// given, the seal chunk's body (for a detached copy). With a signer, `sign` signs the manifest,
// and a signature that does not verify under the signer's key is refused. On failure `out` has
// received part of a file, which the caller discards.
[[nodiscard]] std::expected<core::file::Header, std::string> seal_stream(
    FileSource& in, const core::wav::Layout& layout, const core::file::SealOptions& options,
    SealedOutput& out, unsigned jobs, const SignWith& sign = {},
    std::vector<std::uint8_t>* body = nullptr);
// The seal of the recording without the sealed file: what the manifest declares, and the seal
// chunk's body, for a detached seal.
using DetachedSeal = core::file::DetachedSeal;
[[nodiscard]] std::expected<DetachedSeal, std::string> seal_detached(
    FileSource& in, const core::wav::Layout& layout, const core::file::SealOptions& options,
    unsigned jobs, const SignWith& sign = {});

// Puts the seal chunk body `body` into the recording, as sealing would have, once it is checked
// to be this recording's seal (file::begin_match()); the refusal says why it is not. On failure
// `out` has received part of a file, which the caller discards.
[[nodiscard]] std::expected<core::file::Header, std::string> attach_stream(
    FileSource& in, const core::wav::Layout& layout, core::bytes::View body, SealedOutput& out,
    unsigned jobs);

// Seals a recording while it is being written: writes the sealed file to `out` as the audio
// arrives, then, once the stream ends, the true sizes and the seal chunk, and returns what the
// manifest declares. `out` must be positional: the sizes go at the start of the file. On failure
// `out` has received part of a file, which the caller discards.
[[nodiscard]] std::expected<core::file::Header, std::string> seal_live(
    LiveRecording& in, const core::file::SealOptions& options, SealedOutput& out,
    const SignWith& sign = {}, std::vector<std::uint8_t>* body = nullptr);

// A seal chunk's body as read from a file. Its storage is not zeroed before the read (for 1 GiB
// in 1000-frame chunks the body is 17 MB, and zeroing it faulted every page in on one thread
// before the read), and a body is handed out only once it is read whole.
class SealBody {
 public:
  SealBody() = default;
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] const std::uint8_t* begin() const noexcept { return data(); }
  // A contiguous range: a core::bytes::View of it is made as of any.
  [[nodiscard]] const std::uint8_t* end() const noexcept { return data() + size_; }

 private:
  friend std::expected<SealBody, std::string> read_seal_body(FileSource&,
                                                             const core::wav::Extent&, unsigned);
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// The body of the file's seal chunk as far as judging it needs (file::seal_body_to_judge()),
// read on `jobs` threads.
[[nodiscard]] std::expected<SealBody, std::string> read_seal_body(FileSource& in,
                                                                  const core::wav::Extent& seal,
                                                                  unsigned jobs = 1);

}  // namespace orsena::cli
