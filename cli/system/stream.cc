/*
 * Puts the tool's FileSource, thread note and wording around the engine's sealing, verifying and
 * attaching. verify_stream() reads the layout itself and chooses from it what the audio is judged
 * by: a seal passed in, the file's own seal chunk, an excerpt's proof, or none of these. The
 * sealing and attaching functions take a layout or a live stream that the caller already has.
 * Failures come back as values, and where a failed read may be the cause, the source's own account
 * comes before a general one.
 */
#include "system/stream.h"

#include <optional>
#include <utility>
#include <vector>

#include "file/engine.h"
#include "file/manifest.h"
#include "system/process.h"

namespace orsena::cli {
namespace {

namespace file = core::file;
namespace wav = core::wav;
using core::crypto::Digest;

// `what` is only the fallback, used when the source has no problem of its own to report.
std::string refusal(FileSource& in, std::string_view what) {
  if (auto why = in.problem()) return *why;
  return std::string(what);
}

// The engine's threads, with the tool's note when fewer could start.
file::Jobs threads(unsigned jobs) { return {.count = jobs, .fewer_started = note_fewer_threads}; }

}  // namespace

std::expected<SealBody, std::string> read_seal_body(FileSource& in, const wav::Extent& seal,
                                                    unsigned jobs) {
  // This length, not the chunk's declared one, sizes both the buffer and the read, so the two must
  // stay the same value: the buffer starts uninitialized, and a shorter read would leave garbage
  // at its end.
  const auto len = static_cast<std::size_t>(file::seal_body_to_judge(seal.len));
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(len);
  if (!file::read_shared(in, seal.offset, std::span(bytes.get(), len), threads(jobs))) {
    return std::unexpected(refusal(in, "read failed"));
  }
  SealBody body;
  body.bytes_ = std::move(bytes);
  body.size_ = len;
  return body;
}

// A failed read can make parsing fail too, so the source is asked for a problem before the content
// is blamed. describe_refused() reads the file again and can fail in its turn, which is the second
// "read failed" case. Each error fills either `refused` or `why`, and Unread::text() relies on
// that, looking at `why` only when `refused` is empty.
std::expected<wav::Layout, Unread> read_layout(FileSource& in, wav::Headers headers) {
  auto layout = wav::parse_layout(in, headers);
  if (layout) return *layout;
  if (auto why = in.problem()) return std::unexpected(Unread{.refused = {}, .why = *why});
  auto refused = wav::describe_refused(in, layout.error());
  if (!refused) return std::unexpected(Unread{.refused = {}, .why = refusal(in, "read failed")});
  return std::unexpected(Unread{.refused = *refused, .why = {}});
}

// Three outcomes: an error when a read fails, an empty optional when there is no excerpt chunk,
// and a ReadExcerpt when there is one, even if its proof is unusable.
std::expected<std::optional<ReadExcerpt>, std::string> read_excerpt_chunk(FileSource& in) {
  file::FoundExcerpt found;
  if (!file::find_excerpt(in, &found)) return std::unexpected(refusal(in, "read failed"));
  if (!found.chunk) return std::optional<ReadExcerpt>();
  // Its proof starts out as Malformed, so the early return below already carries the refusal.
  ReadExcerpt read;
  // Several proofs, or one longer than any, are refused without reading them.
  if (found.several || found.chunk->len > file::kMaxExcerptBodyLen) return std::optional(read);
  // The check above bounds the length by kMaxExcerptBodyLen, so a declared size cannot ask for a
  // huge allocation here.
  read.body.resize(static_cast<std::size_t>(found.chunk->len));
  if (!in.read_direct(found.chunk->offset, read.body)) {
    return std::unexpected(refusal(in, "read failed"));
  }
  read.proof = file::read_excerpt(read.body);
  // Has to be a move: the proof points into `body`, and moving the vector hands over the same
  // buffer, while a copy would leave the proof pointing at bytes about to be freed.
  return std::optional(std::move(read));
}

bool digest_chunks(const FileSource& in, const wav::Extent& audio, std::uint64_t chunk_size,
                   std::uint64_t first, std::span<Digest> out, std::uint32_t index_base,
                   unsigned jobs) {
  return file::digest_chunks(in, audio, chunk_size, first, out, index_base, threads(jobs));
}

std::expected<file::Report, Unread> verify_stream(FileSource& in, const file::TrustedKeys& trust,
                                                  unsigned jobs,
                                                  std::optional<core::bytes::View> detached,
                                                  std::optional<ExcerptPlace>* excerpt) {
  const auto unread = [](std::string why) {
    return std::unexpected(Unread{.refused = {}, .why = std::move(why)});
  };
  auto layout = read_layout(in, detached ? wav::Headers::Extensible : wav::Headers::Plain);
  if (!layout) return std::unexpected(layout.error());
  // The authenticator of a large manifest is checked on one of the threads that hash the audio.
  constexpr auto kCheck = file::AuthenticatorCheck::ByCallerLarge;
  std::expected<file::Report, std::string> report;
  if (!detached && layout->seal) {
    // The file's own seal, read by the engine: a large one's digest list while the audio is
    // hashed.
    report = file::verify_sealed_source(in, *layout, trust, threads(jobs));
  } else if (detached) {
    report = file::verify_source(in, layout->data,
                                 file::begin_verify(layout->format, detached, trust, kCheck),
                                 threads(jobs));
  } else {
    // A file without a seal chunk may be an excerpt, whose proof is in a chunk of its own.
    auto read = read_excerpt_chunk(in);
    if (!read) return unread(read.error());
    // `read` owns the bytes the proof points into, so it must stay in scope until verify_source()
    // below has returned.
    const std::optional<ReadExcerpt>& proof = *read;
    // The test is whether a chunk was found, not whether its proof is good. A malformed proof
    // therefore still goes to begin_verify_excerpt() with its error, and the file is not taken for
    // one that has neither seal nor excerpt.
    file::PendingVerification pending =
        proof ? file::begin_verify_excerpt(layout->format, proof->proof, trust, kCheck)
              : file::begin_verify(layout->format, std::nullopt, trust, kCheck);
    // Set before the audio is read, so the caller has it even if verify_source() then fails;
    // without an excerpt chunk it is left untouched.
    if (proof && excerpt != nullptr) *excerpt = file::place_of(proof->proof);
    report = file::verify_source(in, layout->data, std::move(pending), threads(jobs));
  }
  if (!report) return unread(std::move(report.error()));
  return *std::move(report);
}

std::expected<file::Header, std::string> seal_stream(FileSource& in, const wav::Layout& layout,
                                                     const file::SealOptions& options,
                                                     SealedOutput& out, unsigned jobs,
                                                     const SignWith& sign,
                                                     std::vector<std::uint8_t>* body) {
  return file::seal_source(in, layout, options, out, threads(jobs), sign, body);
}

std::expected<file::Header, std::string> seal_live(LiveRecording& in,
                                                   const file::SealOptions& options,
                                                   SealedOutput& out, const SignWith& sign,
                                                   std::vector<std::uint8_t>* body) {
  return file::seal_live_source(in, options, out, sign, body);
}

std::expected<DetachedSeal, std::string> seal_detached(FileSource& in, const wav::Layout& layout,
                                                       const file::SealOptions& options,
                                                       unsigned jobs, const SignWith& sign) {
  return file::seal_source_detached(in, layout, options, threads(jobs), sign);
}

std::expected<file::Header, std::string> attach_stream(FileSource& in, const wav::Layout& layout,
                                                       core::bytes::View body, SealedOutput& out,
                                                       unsigned jobs) {
  auto attached = file::attach_source(in, layout, body, out, threads(jobs));
  if (attached) return *attached;
  const file::AttachRefusal& r = attached.error();
  switch (r.kind) {
    case file::AttachRefusal::Kind::Malformed:
      return std::unexpected(std::string("the seal is damaged: it holds no manifest"));
    case file::AttachRefusal::Kind::UnsupportedVersion:
      return std::unexpected(std::string("the seal is of a version this orsena does not read"));
    // The sealed header is set against the layout of the file at hand. A seal made for 96000
    // frames, put to a recording cut to 48000, gives both counts in the message, each with its
    // channels and sample rate.
    case file::AttachRefusal::Kind::FormatDiffers: {
      const file::Header& h = r.sealed;
      return std::unexpected("the seal is not this recording's: it was made for " +
                             std::to_string(h.n_frames) + " frames of " +
                             std::to_string(h.channels) + "-channel audio at " +
                             std::to_string(h.sample_rate) + " Hz, and this one has " +
                             std::to_string(layout.format.n_frames) + " frames of " +
                             std::to_string(layout.format.channels) + "-channel audio at " +
                             std::to_string(layout.format.sample_rate) + " Hz (cut, resampled or "
                             "another recording)");
    }
    // With 2 of 10 chunks differing and `first` at 3, this reads "the audio of 2 of its 10 chunks
    // differs, from chunk 3".
    case file::AttachRefusal::Kind::AudioDiffers:
      return std::unexpected("the seal is not this recording's: the audio of " +
                             std::to_string(r.differing) + " of its " +
                             std::to_string(r.chunks) + " chunks differs, from chunk " +
                             std::to_string(r.first) + " (orsena verify --seal shows where)");
    // The one kind whose words come from the engine: it leaves the switch for the return of r.why.
    case file::AttachRefusal::Kind::Failed:
      break;
  }
  return std::unexpected(r.why);
}

}  // namespace orsena::cli
