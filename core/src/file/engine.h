#pragma once
// Sealing and verification of a recording the library does not hold: it is read through a
// SharedSource a piece at a time, its chunks are hashed on several threads, and a sealed file is
// written to a SealedSink as it is hashed, so memory stays a few pieces whatever the size of the
// recording, and the sealed file holds exactly the bytes that were hashed. The client opens the
// file and says how to read and write it; the library reads no files itself.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/view.h"
#include "crypto/ed25519.h"
#include "file/digests.h"
#include "file/report.h"
#include "file/seal.h"
#include "file/verify.h"
#include "wav/source.h"

namespace orsena::core::file {

// A recording that several threads read at once. Reads through wav::Source::read() belong to one
// thread (the header walk); read_at() may be called from any number of threads at once.
class SharedSource : public wav::Source {
 public:
  // Copies the out.size() bytes at `offset` into `out`; false when they cannot all be read.
  [[nodiscard]] virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // Why a read failed, or why what was read cannot be trusted to be the recording (it changed
  // meanwhile), in the client's words; nothing when all is well. The engine asks once the reads
  // are done, and after a read that failed.
  [[nodiscard]] virtual std::optional<std::string> problem() const = 0;
  // Storage for `size` bytes that the engine reads into and keeps to the end of a call (a large
  // seal chunk body: 17 MB for 1 GiB in 1000-frame chunks), not zeroed: the heap's, unless the
  // client has better (huge pages, whose few faults cost less than thousands of small ones).
  using Storage = std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)>;
  [[nodiscard]] virtual Storage storage(std::size_t size) const;
};

// Where a sealed file goes. An error, in the client's words, stops the sealing.
class SealedSink {
 public:
  virtual ~SealedSink() = default;
  // Whether write_at() takes any offset, from several threads at once (a file). Otherwise the
  // bytes come in file order, from one thread at a time (a pipe).
  [[nodiscard]] virtual bool positional() const noexcept = 0;
  [[nodiscard]] virtual std::expected<void, std::string> write_at(
      std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// A recording that arrives as it is written, never whole: the bytes before the audio, then the
// audio in pieces as they come.
class LiveSource {
 public:
  virtual ~LiveSource() = default;
  [[nodiscard]] virtual bytes::View head() const noexcept = 0;
  // The next bytes of the audio into `buf`, as many as have come (at least one), or 0 at the end
  // of the stream; an error in the client's words.
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read(
      std::span<std::uint8_t> buf) = 0;
};

// How many threads hash at once, and whom to tell when the system lets fewer start (`started`
// of `wanted`); the work then goes on with those that did, or on the calling thread.
struct Jobs {
  unsigned count = 1;
  std::function<void(std::size_t started, std::size_t wanted)> fewer_started = {};
};

// Signs the message of a seal whose seed stays with its keeper (SealOptions::signer), once the
// audio is hashed: the signature, or in one line why there is none.
using SignWith = std::function<std::expected<crypto::Signature, std::string>(bytes::View message)>;

// What the engine says when a read failed and the source gives no reason.
inline constexpr const char* kReadFailed = "read failed";

// The digests of chunks first, first + 1, ... of `audio` into `out`, whose index in the digests
// starts at `index_base` + first (see PendingVerification::first_index()). False when a read
// fails.
[[nodiscard]] bool digest_chunks(const SharedSource& in, const wav::Extent& audio,
                                 std::uint64_t chunk_size, std::uint64_t first,
                                 std::span<crypto::Digest> out, std::uint32_t index_base,
                                 const Jobs& jobs);

// Copies the out.size() bytes at `offset` of `in` into `out`, a piece per thread at a time (on at
// most four of them); false
// when a read fails, and `out` is then not to be used. For a large seal chunk body (17 MB for
// 1 GiB in 1000-frame chunks), whose fresh pages each fault in as they are first written: that
// took 8 ms on one thread, serial before any audio was hashed.
[[nodiscard]] bool read_shared(const SharedSource& in, std::uint64_t offset,
                               std::span<std::uint8_t> out, const Jobs& jobs);

// Hashes the audio at `audio` that `pending` needs, if any, and finishes it: the report, or why
// there is none (a read that failed, or a recording that changed while it was read, which gets
// no report at all: it would describe bytes that no longer exist).
[[nodiscard]] std::expected<Report, std::string> verify_source(const SharedSource& in,
                                                               const wav::Extent& audio,
                                                               PendingVerification pending,
                                                               const Jobs& jobs);

// verify_source() of the recording of `layout` against its own seal chunk, which it reads from
// `in` too (as much as seal_body_to_judge() says). A large body's head and authenticator are
// read first and the verification begun on them (begin_verify_digests_to_come()); its digest
// list is then read on a few of the threads while the others already hash the audio, and the
// authenticator is checked on the thread that reads the list's last piece, which then hashes
// too. The report is begin_verify()'s and verify_source()'s for the whole body read first, and a
// read that fails, of the body or of the audio, is an error as it was then.
[[nodiscard]] std::expected<Report, std::string> verify_sealed_source(const SharedSource& in,
                                                                      const wav::Layout& layout,
                                                                      const TrustedKeys& trust,
                                                                      const Jobs& jobs);

// Writes the sealed file to `out` and returns what its manifest declares, and into `body`, when
// given, the seal chunk's body (for a detached copy). With a signer, `sign` signs the manifest.
// On failure `out` has received part of a file, which the caller discards.
[[nodiscard]] std::expected<Header, std::string> seal_source(
    SharedSource& in, const wav::Layout& layout, const SealOptions& options, SealedSink& out,
    const Jobs& jobs, const SignWith& sign = {}, std::vector<std::uint8_t>* body = nullptr);

// The seal of the recording without the sealed file: what the manifest declares, and the seal
// chunk's body, for a detached seal.
struct DetachedSeal {
  Header header;
  std::vector<std::uint8_t> body;
};
[[nodiscard]] std::expected<DetachedSeal, std::string> seal_source_detached(
    const SharedSource& in, const wav::Layout& layout, const SealOptions& options,
    const Jobs& jobs, const SignWith& sign = {});

// Why a seal chunk body was not put into a recording.
struct AttachRefusal {
  enum class Kind : std::uint8_t {
    Malformed,           // the body holds no manifest
    UnsupportedVersion,  // of a version this library does not read
    FormatDiffers,       // made for other audio: `sealed` says what it declares
    AudioDiffers,        // `differing` of its chunks hash otherwise, the first of them `first`
    Failed,              // a read, a write or the sealed file's plan: `why`
  };
  Kind kind = Kind::Failed;
  Header sealed = {};
  std::uint64_t differing = 0;
  std::uint64_t chunks = 0;
  std::uint64_t first = 0;
  std::string why = {};
};

// Puts the seal chunk body `body` into the recording, as sealing would have, once it is checked
// to be this recording's seal (begin_match()). On failure `out` has received part of a file,
// which the caller discards.
[[nodiscard]] std::expected<Header, AttachRefusal> attach_source(SharedSource& in,
                                                                 const wav::Layout& layout,
                                                                 bytes::View body,
                                                                 SealedSink& out,
                                                                 const Jobs& jobs);

// Seals a recording while it is being written: writes the sealed file to `out` as the audio
// arrives, then, once the stream ends, the true sizes and the seal chunk, and returns what the
// manifest declares. `out` must be positional: the sizes go at the start of the file. On failure
// `out` has received part of a file, which the caller discards.
[[nodiscard]] std::expected<Header, std::string> seal_live_source(
    LiveSource& in, const SealOptions& options, SealedSink& out, const SignWith& sign = {},
    std::vector<std::uint8_t>* body = nullptr);

}  // namespace orsena::core::file
