// orsena seal.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <expected>
#include <limits>
#include <memory>
#include <string_view>
#include <variant>

#include "rows/args.h"
#include "commands/commands.h"
#include "keepers/keeper.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "words/messages.h"
#include "crypto/key_id.h"
#include "file/detached.h"
#include "file/error.h"
#include "file/manifest.h"
#include "file/report.h"
#include "file/seal.h"
#include "policy/seal_rules.h"
#include "words/help.h"
#include "system/io.h"
#include "trust/key_files.h"
#include "system/output.h"
#include "system/seal_file.h"
#include "system/stream.h"
#include "wav/wav.h"

namespace orsena::cli {
namespace {

// Why a recording read as it is being written goes only into a regular file.
constexpr std::string_view kLiveToStdout =
    "a recording read as it is being written is not sealed to standard output: its sizes are "
    "known only once it ends, and go at the start of the sealed file; give -o OUT.wav";
constexpr std::string_view kLiveToFile =
    "a recording read as it is being written is sealed only into a regular file, since its "
    "sizes are known only once it ends, and go at the start of the sealed file";

// What the seal chunk already in a file says about itself.
std::string existing_seal(core::bytes::View body) {
  return core::policy::already_sealed_text(core::policy::existing_seal(body));
}

// The sealed file's way out: into the output file at any offset, or to standard output in order.
// Remembers whether a write failed, so that the error names the output rather than the input.
// Standard output may be held back in a spool until the file is whole.
class Destination final : public SealedOutput {
 public:
  explicit Destination(OutputFile* file, Spool* spool = nullptr) noexcept
      : file_(file), spool_(spool) {}
  [[nodiscard]] bool positional() const noexcept override {
    return file_ != nullptr || spool_ != nullptr;
  }
  [[nodiscard]] std::expected<void, std::string> write_at(
      std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    auto written = file_ != nullptr    ? file_->write_at(offset, bytes)
                   : spool_ != nullptr ? spool_->write_at(offset, bytes)
                                       : write_stdout(bytes);
    if (!written) failed = true;
    return written;
  }
  std::atomic<bool> failed = false;

 private:
  OutputFile* file_;
  Spool* spool_;
};

// seal --attach SEAL_FILE IN.wav -o OUT.wav: a seal made before, put back into the recording.
int attach_seal(const CommandLine& given) {
  const std::pair<bool, const char*> sealing[] = {
      {given.circle_key.has_value(), "--circle-key"},
      {given.seed.has_value(), "--seed"},
      {given.key_id.has_value(), "--key-id"},
      {given.chunk_seconds.has_value(), "--chunk-seconds"},
      {given.chunk_frames.has_value(), "--chunk-frames"},
      {given.created.has_value(), "--created"},
      {given.counter.has_value(), "--counter"},
  };
  for (const auto& [present, name] : sealing) {
    if (present) {
      return usage_error("seal", "--attach puts back a seal made before, so it takes no " +
                                     std::string(name));
    }
  }
  for (const auto& [present, name] : {std::pair{given.detached, "--detached"},
                                      std::pair{given.keep_detached, "--keep-detached"}}) {
    if (present) {
      return usage_error("seal", "--attach writes the recording with the seal in it, so it "
                                 "takes no " + std::string(name));
    }
  }
  if (given.operands.size() != 1) {
    return usage_error("seal", "--attach takes one recording to put the seal into, not " +
                                   std::to_string(given.operands.size()));
  }
  const auto out = given.out;
  if (!out || out->empty()) return usage_error("seal", "--attach needs -o OUT.wav");
  const std::string seal_path = *given.attach;
  const std::string& in_path = given.operands[0];
  const std::string in_name = input_name(in_path);
  if (seal_path == kStandardInput && in_path == kStandardInput) {
    return usage_error("seal", "standard input (-) can be read only once");
  }
  const bool to_stdout = *out == "-";
  if (to_stdout && ::isatty(STDOUT_FILENO) == 1) {
    return usage_error("seal",
                       "a sealed file is not written to a terminal: redirect standard output "
                       "(-o - > OUT.wav) or give -o OUT.wav");
  }
  const unsigned jobs = jobs_of(given);

  auto body = read_seal_file(seal_path);
  if (!body) return fail(input_name(seal_path), body.error());
  auto input = Recording::open(in_path);
  if (!input) return fail(in_name, input.error());
  auto layout = read_layout(input->source(), given.plain_header
                                                 ? core::wav::Headers::Extensible
                                                 : core::wav::Headers::Plain);
  if (!layout) return fail(in_name, layout.error().text(in_path));
  if (layout->seal && !given.replace_seal) {
    auto read = read_seal_body(input->source(), *layout->seal);
    if (!read) return fail(in_name, read.error());
    return fail(in_name, existing_seal(*read) + "; --replace-seal replaces it");
  }
  std::optional<OutputFile> output;
  if (!to_stdout) {
    auto created_file = OutputFile::create(*out, {.bits = input->permissions()},
                                           given.force ? Overwrite::Yes : Overwrite::No);
    if (!created_file) return fail(*out, created_file.error());
    output = *std::move(created_file);
  }
  Destination destination(to_stdout ? nullptr : &*output);
  const auto attached = attach_stream(input->source(), *layout, *body, destination, jobs);
  if (!attached) {
    if (destination.failed) return fail(to_stdout ? "standard output" : *out, attached.error());
    return fail(in_name, attached.error());
  }
  if (!to_stdout) {
    if (auto committed = output->commit(); !committed) return fail(*out, committed.error());
  }
  const core::file::Header& header = *attached;
  std::fprintf(to_stdout ? stderr : stdout,
               "attached the seal in %s to %s -> %s: %s mode, key id %s, %s of %s\n",
               printable(input_name(seal_path)).c_str(), printable(in_name).c_str(),
               to_stdout ? "standard output" : printable(*out).c_str(),
               std::string(core::file::mode_name(header.mode)).c_str(),
               key_id_text(header.key_id).c_str(), count_text(header.n_chunks, "chunk").c_str(),
               count_text(header.chunk_frames, "frame").c_str());
  return 0;
}

// seal --detached: the seal alone, into a file of its own (or standard output), the recording
// left as it is.
int seal_apart(Recording& input, const std::string& in_path, const core::wav::Layout& layout,
               const core::file::SealOptions& options, const SignWith& sign,
               const std::optional<std::string>& out, const CommandLine& given, unsigned jobs) {
  const std::string in_name = input_name(in_path);
  const std::string target = out.value_or(in_path + ".orsn");
  const bool to_stdout = target == "-";
  if (to_stdout && ::isatty(STDOUT_FILENO) == 1) {
    return usage_error("seal", "a detached seal is not written to a terminal: redirect standard "
                               "output (-o - > FILE.orsn) or give -o FILE.orsn");
  }
  // The seal goes beside the recording, never in its place.
  if (!to_stdout && in_path != kStandardInput && same_file(in_path, target)) {
    return fail(target, "is the recording itself; a detached seal goes into a file of its own");
  }
  std::optional<OutputFile> output;
  if (!to_stdout) {
    auto created_file = OutputFile::create(target, {.bits = input.permissions()},
                                           given.force ? Overwrite::Yes : Overwrite::No);
    if (!created_file) return fail(target, created_file.error());
    output = *std::move(created_file);
  }
  auto sealed = seal_detached(input.source(), layout, options, jobs, sign);
  if (!sealed) return fail(in_name, sealed.error());
  const std::vector<std::uint8_t> bytes = core::file::encode_detached(sealed->body);
  auto written = to_stdout ? write_stdout(bytes) : output->write(bytes);
  if (written && !to_stdout) written = output->commit();
  if (!written) return fail(to_stdout ? "standard output" : target, written.error());
  const core::file::Header& header = sealed->header;
  std::fprintf(to_stdout ? stderr : stdout,
               "sealed %s -> %s, a detached seal (the recording is unchanged): %s mode, key id "
               "%s, %s of %s\n",
               printable(in_name).c_str(),
               to_stdout ? "standard output" : printable(target).c_str(),
               std::string(core::file::mode_name(header.mode)).c_str(),
               key_id_text(header.key_id).c_str(), count_text(header.n_chunks, "chunk").c_str(),
               count_text(header.chunk_frames, "frame").c_str());
  return 0;
}

}  // namespace

int seal_command(const CommandLine& given) {
  if (given.attach.has_value()) return attach_seal(given);
  // The seal alone, beside a recording left as it is, or also beside the sealed file.
  const bool detached = given.detached;
  const bool keep_detached = given.keep_detached;
  if (detached && keep_detached) {
    return usage_error("seal",
                       "--detached writes the seal alone and --keep-detached beside a sealed "
                       "file: give one");
  }
  const auto out = given.out;
  const auto circle_path = given.circle_key;
  const auto seed_path = given.seed;
  const auto agent_key = given.ssh_agent;  // empty: the agent's only Ed25519 key
  const auto token_uri = given.pkcs11;
  if (given.operands.size() != 1) {
    return usage_error(
        "seal", "takes one recording to seal, not " + std::to_string(given.operands.size()));
  }
  const std::string& in_path = given.operands[0];
  if (!out && (!detached || in_path == kStandardInput)) {
    return usage_error("seal", detached ? "needs -o FILE for the seal of a recording from "
                                          "standard input"
                                        : "needs -o OUT.wav (or -o - for standard output)");
  }
  if (out && out->empty()) {
    return usage_error("seal", "-o takes a file name, and this one is empty");
  }
  if (keep_detached && *out == "-") {
    return usage_error("seal", "--keep-detached writes OUT.wav.orsn beside the sealed file: give "
                               "-o OUT.wav");
  }
  const int keys = int{circle_path.has_value()} + int{seed_path.has_value()} +
                   int{agent_key.has_value()} + int{token_uri.has_value()};
  if (circle_path && seed_path) return usage_error("seal", "takes --circle-key or --seed, not both");
  if (keys > 1) {
    return usage_error("seal", "takes one key: --circle-key, --seed, --ssh-agent or --pkcs11");
  }
  if (keys == 0) {
    return usage_error("seal", "needs --circle-key FILE or --seed FILE (or a key kept "
                               "elsewhere: --ssh-agent, --pkcs11 URI)");
  }
  if (!token_uri && (given.pkcs11_module.has_value() || given.pkcs11_pin_file.has_value())) {
    return usage_error("seal", "--pkcs11-module and --pkcs11-pin-file go with --pkcs11 only");
  }
  if (!circle_path && given.key_id.has_value()) {
    return usage_error("seal",
                       "--key-id goes with --circle-key only; a public seal declares "
                       "the key id of its public key");
  }
  if (given.chunk_seconds.has_value() && given.chunk_frames.has_value()) {
    return usage_error("seal", "takes --chunk-seconds or --chunk-frames, not both");
  }
  const std::string in_name = input_name(in_path);

  const std::optional<std::uint32_t> key_id = given.key_id;
  const std::uint64_t created =
      given.created.value_or(static_cast<std::uint64_t>(std::time(nullptr)));
  const std::uint32_t counter = given.counter.value_or(0);

  const unsigned jobs = jobs_of(given);

  // A key kept by an agent or a token is reached first, so that a refusal comes before any
  // hashing; it signs once the audio is hashed.
  core::crypto::SecretKey key;
  std::unique_ptr<Keeper> keeper;
  if (agent_key || token_uri) {
    auto opened = agent_key ? open_ssh_agent(*agent_key)
                            : open_token({.uri = *token_uri,
                                          .module = given.pkcs11_module,
                                          .pin_file = given.pkcs11_pin_file});
    if (!opened) return fail(agent_key ? "--ssh-agent" : "--pkcs11", opened.error());
    keeper = *std::move(opened);
  } else {
    const std::string& key_path = circle_path ? *circle_path : *seed_path;
    auto read = read_secret_key(key_path, circle_path ? KeyKind::CircleKey : KeyKind::SpeakerSeed,
                                circle_path ? "--circle-key" : "--seed");
    if (!read) return fail(key_path, read.error());
    key = *std::move(read);
  }

  auto opened = open_to_seal(in_path);
  if (!opened) return fail(in_name, opened.error());
  // A recording still being written is sealed as it comes; any other is read where it lies.
  LiveRecording* live = std::get_if<LiveRecording>(&*opened);
  Recording* input = std::get_if<Recording>(&*opened);

  // The chunk length in seconds needs the file's sample rate.
  std::optional<core::wav::Layout> layout;
  if (live != nullptr) {
    if (detached) return fail(in_name, std::string(kLiveToFile) + "; --keep-detached also keeps "
                                                                  "its seal beside it");
    layout = live->layout();
  } else {
    // A detached seal writes no header: the audio under an extensible one is sealed as it is.
    const bool any_header = detached || given.plain_header;
    auto read = read_layout(input->source(), any_header ? core::wav::Headers::Extensible
                                                        : core::wav::Headers::Plain);
    if (!read) return fail(in_name, read.error().text(in_path));
    layout = *read;
  }
  // Sealing again would drop the seal there, perhaps another speaker's: only when asked to. A
  // detached seal leaves the file, and its seal, as they are.
  if (layout->seal && !detached && !given.replace_seal) {
    std::vector<std::uint8_t> body;
    if (live != nullptr) {
      const core::wav::Extent seal = *layout->seal;
      const core::bytes::View found = live->head().subspan(
          static_cast<std::size_t>(seal.offset),
          static_cast<std::size_t>(core::file::seal_body_to_judge(seal.len)));
      body.assign(found.begin(), found.end());
    } else {
      auto read = read_seal_body(input->source(), *layout->seal);
      if (!read) return fail(in_name, read.error());
      body.assign(read->begin(), read->end());
    }
    return fail(in_name, existing_seal(body) + "; --replace-seal replaces it");
  }
  const std::uint32_t sample_rate = layout->format.sample_rate;
  std::uint32_t chunk_frames = sample_rate;
  if (given.chunk_frames) {
    chunk_frames = *given.chunk_frames;
  } else {
    auto frames = given.chunk_seconds
                      ? core::policy::chunk_frames_for_seconds(
                            given.chunk_seconds->text, given.chunk_seconds->seconds, sample_rate)
                      : core::policy::default_chunk_frames(sample_rate);
    if (!frames) return fail(in_name, frames.error());
    chunk_frames = *frames;
  }

  const auto mode = circle_path ? core::file::SealMode::Circle : core::file::SealMode::Public;
  const core::file::SealOptions options{
      .mode = mode,
      .key = key,
      .key_id = key_id.value_or(core::policy::default_key_id(key)),
      .created_unix = created,
      .counter = counter,
      .chunk_frames = chunk_frames,
      .signer = keeper ? &keeper->public_key() : nullptr};
  bool keeper_failed = false;
  const SignWith sign = [&](core::bytes::View message) {
    auto signature = keeper->sign(message);
    keeper_failed = !signature.has_value();
    return signature;
  };
  if (detached) return seal_apart(*input, in_path, *layout, options, sign, out, given, jobs);

  // "-o -" is standard output; a file is refused now, before any hashing, if it cannot be
  // written, and takes the recording's permission bits.
  const bool to_stdout = *out == "-";
  // A sealed file is binary, and would only garble a terminal.
  if (to_stdout && ::isatty(STDOUT_FILENO) == 1) {
    return usage_error("seal",
                       "a sealed file is not written to a terminal: redirect standard output "
                       "(-o - > OUT.wav) or give -o OUT.wav");
  }
  if (live != nullptr) {
    // Its sizes go at the start of the sealed file, and are known only at the end.
    if (to_stdout) return fail(in_name, std::string(kLiveToStdout));
    struct stat st {};
    if (::stat(out->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return fail(*out,
                  "is " + std::string(file_kind(st.st_mode)) + "; " + std::string(kLiveToFile));
    }
  }
  std::optional<OutputFile> output;
  if (!to_stdout) {
    const auto overwrite = given.force ? Overwrite::Yes : Overwrite::No;
    const unsigned bits = live != nullptr ? live->permissions() : input->permissions();
    auto created_file = OutputFile::create(*out, {.bits = bits}, overwrite);
    if (!created_file) return fail(*out, created_file.error());
    output = *std::move(created_file);
  }
  // The detached copy is refused as the sealed file is, before any hashing.
  const std::string detached_path = keep_detached ? *out + ".orsn" : std::string();
  std::optional<OutputFile> detached_output;
  std::vector<std::uint8_t> body;
  if (keep_detached) {
    auto created_file = OutputFile::create(
        detached_path, {.bits = live != nullptr ? live->permissions() : input->permissions()},
        given.force ? Overwrite::Yes : Overwrite::No);
    if (!created_file) return fail(detached_path, created_file.error());
    detached_output = *std::move(created_file);
  }

  // The sealed file goes out as it is hashed; whatever goes wrong on the way, nothing is left
  // under the output's name. A keeper signs only at the end and may refuse then: standard output
  // gets the file only once it is signed.
  std::optional<Spool> spool;
  if (to_stdout && keeper) {
    auto created_spool = Spool::create();
    if (!created_spool) return fail("standard output", created_spool.error());
    spool.emplace(*std::move(created_spool));
  }
  Destination destination(to_stdout ? nullptr : &*output, spool ? &*spool : nullptr);
  std::vector<std::uint8_t>* kept = keep_detached ? &body : nullptr;
  const auto sealed =
      live != nullptr
          ? seal_live(*live, options, destination, sign, kept)
          : seal_stream(input->source(), *layout, options, destination, jobs, sign, kept);
  if (!sealed) {
    // A keeper that refused, or gave a signature its own key does not verify.
    const bool bad_signature = sealed.error() == core::file::message(core::file::FileError{
                                                     core::file::FileErrorKind::BadSignature});
    if (keeper_failed || (keeper && bad_signature)) {
      return fail(agent_key ? "--ssh-agent" : "--pkcs11", sealed.error());
    }
    if (destination.failed) return fail(to_stdout ? "standard output" : *out, sealed.error());
    return fail(in_name, sealed.error());
  }
  if (!to_stdout) {
    if (auto committed = output->commit(); !committed) return fail(*out, committed.error());
  }
  if (spool) {
    if (auto copied = spool->to_stdout(); !copied) return fail("standard output", copied.error());
  }
  if (keep_detached) {
    auto written = detached_output->write(core::file::encode_detached(body));
    if (written) written = detached_output->commit();
    if (!written) return fail(detached_path, written.error());
  }
  // With the sealed file on standard output, the summary goes to standard error.
  const core::file::Header& header = *sealed;
  std::fprintf(to_stdout ? stderr : stdout, "sealed %s -> %s: %s mode, key id %s, %s of %s\n",
               printable(in_name).c_str(), to_stdout ? "standard output" : printable(*out).c_str(),
               std::string(core::file::mode_name(header.mode)).c_str(),
               key_id_text(header.key_id).c_str(), count_text(header.n_chunks, "chunk").c_str(),
               count_text(header.chunk_frames, "frame").c_str());
  if (keep_detached) std::printf("detached seal written to %s\n", printable(detached_path).c_str());
  return 0;
}

}  // namespace orsena::cli
