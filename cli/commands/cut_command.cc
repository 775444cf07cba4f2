// orsena cut: an excerpt of a sealed recording, in whole chunks, with the proof of where it came
// from (file/excerpt.h).

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "rows/args.h"
#include "commands/commands.h"
#include "file/detached.h"
#include "file/excerpt.h"
#include "file/manifest.h"
#include "system/io.h"
#include "system/output.h"
#include "system/seal_file.h"
#include "system/stream.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "words/help.h"
#include "words/messages.h"
#include "words/report_text.h"

namespace orsena::cli {
namespace {

namespace file = core::file;

// A time of `seconds` in frames at `rate`, if the recording's frame count can name it.
std::optional<std::uint64_t> frames_at(double seconds, std::uint32_t rate) {
  // Rounds to the nearest frame: at 16000 Hz, 1.5 s is frame 24000, and 0.00004 s (0.64 of a
  // frame) is frame 1.
  const double frames = std::round(seconds * rate);
  // Written as a negated >= so that NaN, which fails every ordered comparison, is refused along
  // with negative times. The upper bound keeps the conversion to an integer defined.
  if (!(frames >= 0) || frames > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(frames);
}

}  // namespace

// Finds the seal, turns the times into whole chunks, checks those chunks against the seal, and
// only then creates the output, so a refusal up to that point leaves the output path untouched.
// Chunks are counted in two ways: `i` and `first` count within this recording, while `base + i` is
// the same chunk in the original.
int cut_command(const CommandLine& given) {
  if (given.operands.size() != 1) {
    return usage_error("cut", "takes one recording to cut, not " +
                                  std::to_string(given.operands.size()));
  }
  const auto out = given.out;
  if (!out || out->empty() || *out == "-") return usage_error("cut", "needs -o CLIP.wav, a file");
  const std::string& in_path = given.operands[0];
  const std::string in_name = input_name(in_path);
  const auto seal_path = given.seal;
  if (seal_path && *seal_path == kStandardInput && in_path == kStandardInput) {
    return usage_error("cut", "standard input (-) can be read only once");
  }

  // The seal the excerpt is checked by: a detached one, the recording's own, or for an excerpt
  // the original's that it carries; and the chunk of the original the recording starts with.
  std::vector<std::uint8_t> seal_body;
  if (seal_path) {
    auto body = read_seal_file(*seal_path);
    if (!body) return fail(input_name(*seal_path), body.error());
    seal_body = *std::move(body);
  }
  auto input = Recording::open(in_path);
  if (!input) return fail(in_name, input.error());
  FileSource& source = input->source();
  auto layout = read_layout(source, seal_path ? core::wav::Headers::Extensible
                                              : core::wav::Headers::Plain);
  if (!layout) return fail(in_name, layout.error().text(in_path));
  std::uint32_t base = 0;
  std::uint32_t count = 0;  // 0: the whole recording
  std::optional<ReadExcerpt> excerpt;
  // The order matters: a seal given with --seal wins, then the one the recording carries, and only
  // a recording with neither is looked at as an excerpt.
  if (!seal_path && layout->seal) {
    auto body = read_seal_body(source, *layout->seal);
    if (!body) return fail(in_name, body.error());
    seal_body.assign(body->begin(), body->end());
  } else if (!seal_path) {
    auto read = read_excerpt_chunk(source);
    if (!read) return fail(in_name, read.error());
    if (!*read) {
      return fail(in_name, "carries no seal to cut an excerpt under; for a recording whose seal "
                           "is kept apart, give --seal SEAL_FILE");
    }
    excerpt = *std::move(read);
    if (!excerpt->proof) {
      return fail(in_name, "an excerpt whose proof is damaged or of a version this orsena does "
                           "not read");
    }
    // An excerpt holding chunks 10 to 14 of its original gives base 10 and count 5, so its own
    // chunk 2 is checked as chunk 12 under the original's seal.
    base = excerpt->proof->first_chunk;
    count = excerpt->proof->n_chunks;
    seal_body.assign(excerpt->proof->seal_body.begin(), excerpt->proof->seal_body.end());
  }
  const auto manifest = file::decode_manifest(seal_body);
  if (!manifest) {
    return fail(in_name, "its seal is damaged, or of a version this orsena does not read");
  }
  const file::Header& h = manifest->header;

  // The span asked for, in the recording's own time, widened to the chunks that hold it.
  const core::wav::Format& format = layout->format;
  const std::uint32_t rate = format.sample_rate;
  if (rate == 0) return fail(in_name, "has a sample rate of 0, so no time in it can be named");
  std::uint64_t from = 0;
  std::uint64_t to = format.n_frames;
  // Each row pairs an option with the variable it overwrites. An option that was not given leaves
  // its default, the start or the end of the recording.
  for (const auto& [name, time, frames] : {std::tuple{"--from", &given.start, &from},
                                             std::tuple{"--to", &given.end, &to}}) {
    if (*time) {
      auto at = frames_at((*time)->seconds, rate);
      if (!at) return usage_error("cut", time_refusal(name, (*time)->text));
      *frames = *at;
    }
  }
  const std::string length = clock_text(format.n_frames, rate);
  if (to > format.n_frames) {
    return fail(in_name,
                "is " + length + " long; --to " + clock_text(to, rate) + " is past its end");
  }
  // Since `to` is already held to the recording's length, this also refuses a --from at or past
  // the end, and a recording with no frames.
  if (from >= to) return usage_error("cut", "--from must come before --to");
  auto match = file::begin_match(format, seal_body, base, count);
  if (!match) {
    return fail(in_name, match.error() == file::MatchRefusal::FormatDiffers
                             ? "the seal is not this recording's: it was made for audio of "
                               "another format or length"
                             : "its seal is damaged, or of a version this orsena does not read");
  }
  // With 16000-frame chunks and base 0, a span of frames 40000 to 51200 widens to chunks 2 and 3,
  // frames 32000 to 64000. The stretch is counted in the original's chunks and frames, hence the
  // subtraction of `base` below.
  const auto stretch = file::widen(h, base, format.n_frames, from, to);
  if (!stretch) return fail(in_name, "no chunk of its seal holds that span");

  // Only audio that is the sealed audio is cut: an excerpt of changed chunks would not verify.
  const std::uint32_t first = stretch->first_chunk - base;
  std::vector<core::crypto::Digest> digests(stretch->n_chunks);
  const unsigned jobs = jobs_of(given);
  // Only the chunks of the stretch are hashed, so a change elsewhere in the recording does not
  // prevent this cut.
  if (!digest_chunks(source, layout->data, match->chunk_size(), first, digests,
                     match->first_index(), jobs)) {
    return fail(in_name, source.problem().value_or("read failed"));
  }
  match->record(first, digests);
  for (const std::uint32_t i : match->finish()) {
    // No digest was recorded for chunks outside the stretch, so finish() may name them too; only
    // those inside it decide whether the cut goes ahead.
    if (i >= first && i < first + stretch->n_chunks) {
      return fail(in_name, "the audio of chunk " + std::to_string(base + i) +
                               " is not the sealed audio (orsena verify shows where it changed); "
                               "an excerpt of it would not verify");
    }
  }

  auto clip = file::plan_clip(format, base, *stretch, h.chunk_frames, seal_body);
  if (!clip) return fail(in_name, "the excerpt would pass 4 GiB, the most a WAV file holds");
  // Comes before the output is created, so that even with --force the recording is not replaced by
  // its own excerpt. Standard input has no path to compare.
  if (in_path != kStandardInput && same_file(in_path, *out)) {
    return fail(*out, "is the recording cut; the excerpt goes into a file of its own");
  }
  // The excerpt takes the recording's permission bits, so a recording only its owner may read does
  // not yield a clip that others can.
  auto output = OutputFile::create(*out, {.bits = input->permissions()},
                                   given.force ? Overwrite::Yes : Overwrite::No);
  if (!output) return fail(*out, output.error());
  auto written = output->write_at(0, clip->head);
  std::vector<std::uint8_t> buf(std::size_t{1} << 20);
  // Copies in pieces of at most 1 MiB: 2.5 MiB of audio goes as 1, 1 and 0.5. A failed write ends
  // the loop through `written`, and the error is reported once, after the later steps have been
  // passed over.
  for (std::uint64_t at = 0; written && at < clip->audio_len;) {
    const std::span<std::uint8_t> piece = std::span(buf).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), clip->audio_len - at)));
    // Three offsets add up here: where the audio starts in the file, where the stretch starts in
    // that audio, and how much has been copied.
    if (!source.read_direct(layout->data.offset + clip->audio_offset + at, piece)) {
      return fail(in_name, source.problem().value_or("read failed"));
    }
    written = output->write_at(clip->head.size() + at, piece);
    at += piece.size();
  }
  if (written) written = output->write_at(clip->head.size() + clip->audio_len, clip->tail);
  // The audio written is the audio checked only if the file held still meanwhile.
  if (auto why = source.problem()) return fail(in_name, *why);
  // Reached only when the source reported no problem, and done only if head, audio and tail were
  // all written.
  if (written) written = output->commit();
  if (!written) return fail(*out, written.error());

  // The span in the recording's own time, and its place in the original.
  const std::uint64_t own_from = stretch->from_frame - std::uint64_t{base} * h.chunk_frames;
  const std::uint64_t own_to = own_from + (stretch->to_frame - stretch->from_frame);
  // The widened span is printed only when it differs from the one asked for; a request that
  // already falls on chunk borders shows one span.
  const bool widened = own_from != from || own_to != to;
  const std::string span = clock_text(from, rate) + " - " + clock_text(to, rate);
  const std::string whole = clock_text(own_from, rate) + " - " + clock_text(own_to, rate);
  std::printf("cut %s %s%s -> %s: an excerpt, %s\n", printable(in_name).c_str(), span.c_str(),
              widened ? (", widened to whole chunks " + whole).c_str() : "",
              printable(*out).c_str(),
              excerpt_text(ExcerptPlace{.stretch = *stretch}, rate).c_str());
  return 0;
}

}  // namespace orsena::cli
