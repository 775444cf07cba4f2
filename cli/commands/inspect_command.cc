// orsena inspect: what a file holds, without any key.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "rows/args.h"
#include "commands/commands.h"
#include "exit.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "words/messages.h"
#include "file/detached.h"
#include "file/excerpt.h"
#include "file/manifest.h"
#include "words/help.h"
#include "system/io.h"
#include "words/report_text.h"
#include "system/stream.h"
#include "wav/layout.h"
#include "wav/refused.h"
#include "wav/wav.h"
#include "words/wav_found.h"

namespace orsena::cli {
namespace {

// Prints what a WAV file or a detached seal says of itself, verifying nothing. inspect_command
// takes the paths in order, and inspect_one sends each down one of three ways: a detached seal is
// tried first, then a recording whose layout parses, and a file the layout parser rejects gets an
// error, after a chunk listing where one can be made. Manifests that decode are shown by
// print_manifest. A manifest or an excerpt's proof that does not decode is a printed finding with
// status 0, while a failure to open, read or parse the file is an error.
std::string chunk_id_text(const core::wav::ChunkId& id) {
  std::string out;
  bool printable = true;
  for (std::uint8_t c : id) printable = printable && c >= 0x20 && c < 0x7F;
  // One byte outside 0x20 to 0x7E turns the whole id into hex, which keeps control characters off
  // the terminal. The quotes on the other path make padding visible, as in "fmt " with its
  // trailing space.
  if (!printable) return "0x" + to_hex(id);
  for (std::uint8_t c : id) out.push_back(static_cast<char>(c));
  return "\"" + out + "\"";
}

void print_manifest(const core::file::Manifest& m) {
  const auto& h = m.header;
  const bool circle = h.mode == core::file::SealMode::Circle;
  std::printf("manifest:\n");
  std::printf("  mode:          %s\n", circle ? "circle (HMAC-SHA-256)" : "public (Ed25519)");
  std::printf("  key id:        %s\n", key_id_text(h.key_id).c_str());
  std::printf("  created_unix:  %llu (%s)\n", static_cast<unsigned long long>(h.created_unix),
              date_text(h.created_unix).c_str());
  std::printf("  counter:       %u\n", h.counter);
  std::printf("  format:        %u Hz, %s, %u bits, %s\n", h.sample_rate,
              count_text(h.channels, "channel").c_str(), m.bits_per_sample,
              count_text(h.n_frames, "frame").c_str());
  std::printf("  layout:        %s of %s\n", count_text(h.n_chunks, "chunk").c_str(),
              count_text(h.chunk_frames, "frame").c_str());
  // The mode decides which fields mean anything: the tag in circle mode, the embedded public key
  // and signature otherwise.
  if (circle) {
    std::printf("  tag:           %s\n", to_hex(m.tag).c_str());
  } else {
    std::printf("  public key:    %s\n", to_hex(m.embedded_public_key).c_str());
    std::printf("  signature:     %s\n", to_hex(m.signature).c_str());
  }
  std::printf("  (nothing is checked here; orsena verify checks the seal)\n");
}

// A chunk as its header at `header_at` declares it.
void print_chunk(std::uint64_t header_at, const core::wav::ChunkId& id, std::uint64_t len,
                 const char* note) {
  std::printf("  at %-10llu %-12s %s%s\n", static_cast<unsigned long long>(header_at),
              chunk_id_text(id).c_str(), count_text(len, "byte").c_str(), note);
}

// Where the header of the chunk whose body is `body` starts.
std::uint64_t header_at(core::wav::Extent body) {
  // An extent starts at the chunk's body. A RIFF chunk header is a four-byte id and a four-byte
  // length, so a body at offset 44 has its header at 36.
  return body.offset - core::wav::layout::kChunkHeaderLen;
}

// A file the reader refuses: what its chunk headers say, if it looks like a RIFF file at all,
// then why it cannot be sealed, as the error.
int refused(const std::string& path, FileSource& source, core::wav::WavError error) {
  const std::string name = input_name(path);
  const auto unreadable = [&] { return fail(name, source.problem().value_or("read failed")); };
  // A read problem the source has recorded goes first, since the layout error may be no more than
  // its result.
  if (auto why = source.problem()) return fail(name, *why);
  const auto found = core::wav::describe_refused(source, error);
  if (!found) return unreadable();
  if (found->wave) {
    std::printf("%s: cannot be sealed\nchunks:\n", printable(name).c_str());
    const bool walked =
        core::wav::walk_chunks(source, [&](const core::wav::ChunkId& id, core::wav::Extent body) {
          // Compared by subtraction, so that a huge declared length cannot overflow a sum. In a
          // file of 100 bytes, a body at 44 has 56 left, and a declared length of 60 is marked.
          // The offset must not exceed the file size, or the unsigned difference would wrap.
          const bool past = body.len > source.size() - body.offset;
          print_chunk(header_at(body), id, body.len,
                      past ? "  (runs past the end of the file)" : "");
          return true;
        });
    if (!walked) return unreadable();
    std::fflush(stdout);
  }
  return fail(name, refusal_text(*found, path));
}

// A detached seal (seal --detached): the seal it holds, as of a seal chunk, and the exit status;
// nothing when the file does not start as one.
std::optional<int> inspect_detached(const std::string& path, FileSource& source) {
  namespace file = core::file;
  // Room for one byte more than the longest detached seal: a longer file still shows as too long,
  // while the memory used stays bounded whatever the file's size.
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), file::kMaxDetachedLen + 1)));
  // The size test must stand first, as taking first() of a shorter span is undefined. A failed
  // read of the magic also counts as no detached seal, and leaves the file to the layout parser.
  if (bytes.size() < file::kDetachedMagic.size() ||
      !source.read_direct(0, std::span(bytes).first(file::kDetachedMagic.size())) ||
      !std::ranges::equal(std::span(bytes).first(file::kDetachedMagic.size()),
                          file::kDetachedMagic)) {
    return std::nullopt;
  }
  const std::string name = input_name(path);
  if (!source.read_direct(0, bytes)) return fail(name, source.problem().value_or("read failed"));
  auto body = file::read_detached(bytes);
  // Once the magic has matched, the file is not tried as a recording: a bad body is an error here.
  if (!body) return fail(name, std::string(file::message(body.error())));
  std::printf("%s: a detached seal, %s of seal chunk body\n", printable(name).c_str(),
              count_text(body->size(), "byte").c_str());
  auto manifest = file::decode_manifest(*body);
  if (!manifest) {
    std::printf("seal: %s\n", manifest.error() == file::ManifestRefusal::UnsupportedVersion
                                  ? "of an unsupported version"
                                  : "malformed");
    return 0;
  }
  print_manifest(*manifest);
  return 0;
}

int inspect_one(const std::string& path) {
  auto input = Recording::open(path);
  if (!input) return fail(input_name(path), input.error());
  FileSource& source = input->source();
  // The test is on the optional, not on the status in it: a seal that was shown gives an engaged
  // 0, and stops here too.
  if (auto shown = inspect_detached(path, source)) return *shown;
  auto layout = core::wav::parse_layout(source);
  if (!layout) return refused(path, source, layout.error());

  const core::wav::Format& f = layout->format;
  std::printf("%s: %u Hz, %s, 16-bit PCM, %s\n", printable(input_name(path)).c_str(), f.sample_rate,
              count_text(f.channels, "channel").c_str(), count_text(f.n_frames, "frame").c_str());
  std::printf("chunks:\n");
  const bool walked = core::wav::walk_chunks(
      source, [](const core::wav::ChunkId& id, core::wav::Extent body) {
        print_chunk(header_at(body), id, body.len,
                    id == core::wav::kSealId             ? "  (seal)"
                    : id == core::file::kExcerptId ? "  (excerpt)"
                                                         : "");
        return true;
      });
  // The callback returns true for each chunk, so a false result is reported as a failed read.
  if (!walked) return fail(input_name(path), source.problem().value_or("read failed"));
  // A seal chunk takes precedence: with one present, an excerpt chunk is listed above but its
  // proof is not decoded.
  if (!layout->seal) {
    std::printf("no seal chunk\n");
    // An excerpt carries the original's seal in its proof.
    auto excerpt = read_excerpt_chunk(source);
    if (!excerpt) return fail(input_name(path), excerpt.error());
    // Three outcomes are nested here: an error in reading the chunk, handled above; an empty
    // optional, meaning no excerpt chunk and nothing more to show; and a chunk whose proof may
    // itself have failed to decode.
    if (!*excerpt) return 0;
    const auto& proof = (*excerpt)->proof;
    if (!proof) {
      std::printf("excerpt: its proof is %s\n",
                  proof.error() == core::file::ExcerptError::UnsupportedVersion
                      ? "of an unsupported version"
                      : "malformed");
      return 0;
    }
    // The range includes both ends, hence the minus one: a first chunk of 3 and a count of 4 print
    // as 3-6.
    std::printf("excerpt: chunks %u-%u of the original, whose seal it carries\n",
                proof->first_chunk, proof->first_chunk + proof->n_chunks - 1);
    if (auto manifest = core::file::decode_manifest(proof->seal_body)) {
      print_manifest(*manifest);
    } else {
      std::printf("seal: malformed or of an unsupported version\n");
    }
    return 0;
  }
  auto body = read_seal_body(source, *layout->seal);
  if (!body) return fail(input_name(path), body.error());
  auto manifest = core::file::decode_manifest(*body);
  if (!manifest) {
    std::printf("seal chunk: %s\n",
                manifest.error() == core::file::ManifestRefusal::UnsupportedVersion
                    ? "of an unsupported version"
                    : "malformed");
    return 0;
  }
  print_manifest(*manifest);
  return 0;
}

}  // namespace

int inspect_command(const CommandLine& given) {
  const std::vector<std::string>& paths = given.operands;
  if (paths.empty()) return usage_error("inspect", "needs a file to inspect");
  if (std::ranges::count(paths, std::string(kStandardInput)) > 1) {
    return usage_error("inspect", "standard input (-) can be read only once");
  }
  // One file that cannot be read leaves the others shown; any such file makes the exit status.
  int status = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) std::printf("\n");
    std::fflush(stdout);  // so that an error line stands after what came before it
    // The status is only ever raised, so a later file that reads well does not hide an earlier
    // failure.
    if (inspect_one(paths[i]) != 0) status = kUsageOrFileError;
  }
  return status;
}

}  // namespace orsena::cli
