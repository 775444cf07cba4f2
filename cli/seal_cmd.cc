// orsena seal.

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

#include "args.h"
#include "common.h"
#include "crypto/key_id.h"
#include "file/error.h"
#include "file/report.h"
#include "file/seal.h"
#include "io.h"
#include "wav/wav.h"

namespace orsena::cli {
namespace {

// Shown whenever bad_shape holds; its brackets and bars state the same rules as that test, so
// change the two together.
constexpr const char* kSealUsage =
    "usage: orsena seal IN.wav -o OUT.wav (--circle-key FILE [--key-id N] | --seed FILE)\n"
    "       [--chunk-seconds S | --chunk-frames N] [--created UNIX] [--counter N] [--force]";

// Frames per chunk from --chunk-seconds at the file's sample rate.
std::optional<std::uint32_t> frames_for_seconds(const std::string& text, std::uint32_t rate) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // strtod leaves end at the start when it read nothing and at the first unread character
  // otherwise, so both "" and "1.5s" are refused. The negated comparison also catches NaN, which
  // would pass a test for seconds <= 0.
  if (end == text.c_str() || *end != '\0' || !(seconds > 0)) return std::nullopt;
  const double frames = std::round(seconds * rate);
  // The range is checked before the cast because converting a double that does not fit is
  // undefined; infinity fails here too. At 44100 Hz, 0.0001 s is 4.41 and becomes 4 frames, while
  // 0.00001 s is 0.441, rounds to 0 and is refused.
  if (!(frames >= 1) || frames > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(frames);
}

}  // namespace

// Settles the key options and header numbers, reads the key and the recording, then builds the
// whole sealed file in memory. Writing comes last, so an error in an earlier step leaves OUT as it
// was.
int seal_command(const std::vector<std::string>& argv) {
  auto args =
      Args::parse(argv, {.flags = {"--force"},
                         .options = {"-o", "--circle-key", "--key-id", "--seed", "--chunk-seconds",
                                     "--chunk-frames", "--created", "--counter"}});
  if (!args) {
    return fail("seal", args.error());
  }
  const auto out = args->option("-o");
  const auto circle_path = args->option("--circle-key");
  const auto seed_path = args->option("--seed");
  // Comparing the two has_value() results is true when both or neither key is given, so exactly
  // one gets through. --key-id goes with a circle key only, and the two chunk options exclude each
  // other.
  const bool bad_shape = args->positional().size() != 1 || !out ||
                         circle_path.has_value() == seed_path.has_value() ||
                         (seed_path && args->has("--key-id")) ||
                         (args->has("--chunk-seconds") && args->has("--chunk-frames"));
  if (bad_shape) {
    return fail("seal", kSealUsage);
  }
  const std::string& in_path = args->positional()[0];

  std::optional<std::uint32_t> key_id;
  if (auto text = args->option("--key-id")) {
    // The bound given here is what lets the cast below narrow to 32 bits without losing anything.
    auto v = parse_unsigned(*text, std::numeric_limits<std::uint32_t>::max());
    if (!v) return fail("seal", "--key-id must be an unsigned 32-bit number");
    key_id = static_cast<std::uint32_t>(*v);
  }
  std::uint64_t created = static_cast<std::uint64_t>(std::time(nullptr));
  if (auto text = args->option("--created")) {
    auto v = parse_unsigned(*text, std::numeric_limits<std::uint64_t>::max());
    if (!v) return fail("seal", "--created must be a Unix time in seconds");
    created = *v;
  }
  std::uint32_t counter = 0;
  if (auto text = args->option("--counter")) {
    auto v = parse_unsigned(*text, std::numeric_limits<std::uint32_t>::max());
    if (!v) return fail("seal", "--counter must be an unsigned 32-bit number");
    counter = static_cast<std::uint32_t>(*v);
  }

  // Dereferencing seed_path is valid because bad_shape has already ensured that one of the two
  // paths is set.
  const std::string& key_path = circle_path ? *circle_path : *seed_path;
  auto key = read_key_file(key_path);
  if (!key) return fail(key_path, key.error());

  auto input = InputFile::open(in_path);
  if (!input) return fail(in_path, input.error());

  // The chunk length in seconds needs the file's sample rate.
  auto parsed = core::wav::parse(input->bytes());
  if (!parsed) return fail(in_path, std::string(core::wav::message(parsed.error())));
  std::uint32_t chunk_frames = parsed->sample_rate;
  if (auto text = args->option("--chunk-frames")) {
    auto v = parse_unsigned(*text, std::numeric_limits<std::uint32_t>::max());
    // Zero fits the 32-bit bound, so it needs its own test: chunks of no frames could not divide
    // the audio.
    if (!v || *v == 0) {
      return fail("seal", "--chunk-frames must be a whole number of frames, at least 1");
    }
    chunk_frames = static_cast<std::uint32_t>(*v);
  } else {
    // Without either chunk option a chunk lasts one second, which is 48000 frames at 48000 Hz.
    const std::string seconds = args->option("--chunk-seconds").value_or("1");
    auto frames = frames_for_seconds(seconds, parsed->sample_rate);
    if (!frames) {
      return fail(in_path, "a chunk of " + seconds + " s is not at least one frame at " +
                               std::to_string(parsed->sample_rate) + " Hz");
    }
    chunk_frames = *frames;
  }

  // Follows the same test as key_path above, so the mode and the kind of key file agree.
  const auto mode = circle_path ? core::file::SealMode::Circle : core::file::SealMode::Public;
  auto prepared = core::file::prepare_seal(
      input->bytes(), {.mode = mode,
                       .key = *key,
                       .key_id = key_id.value_or(core::crypto::circle_key_id(*key)),
                       .created_unix = created,
                       .counter = counter,
                       .chunk_frames = chunk_frames});
  if (!prepared) return fail(in_path, std::string(core::file::message(prepared.error())));
  // The buffer starts uninitialized, which saves zeroing a file-sized block; write_into has to
  // fill it before it is used below.
  auto sealed = std::make_unique_for_overwrite<std::uint8_t[]>(prepared->size());
  const std::span<std::uint8_t> result(sealed.get(), prepared->size());
  prepared->write_into(result);

  const auto overwrite = args->flag("--force") ? Overwrite::Yes : Overwrite::No;
  // Mode 0644 lets others read the sealed recording, unlike the 0600 of a key file.
  if (auto written = write_file_atomic(*out, result, 0644, overwrite); !written) {
    return fail(*out, written.error());
  }
  // The summary reads the prepared header, not the options, so it shows the values that went into
  // the seal, including a key id or chunk length that was not given.
  const core::file::Header& header = prepared->header();
  std::printf("sealed %s -> %s: %s mode, key id %s, %u chunks of %u frames\n", in_path.c_str(),
              out->c_str(), std::string(core::file::mode_name(header.mode)).c_str(),
              key_id_text(header.key_id).c_str(), header.n_chunks, header.chunk_frames);
  return 0;
}

}  // namespace orsena::cli
