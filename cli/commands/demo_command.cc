// orsena demo: the whole job on a generated recording, in one command.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands/command_docs.h"
#include "commands/commands.h"
#include "exit.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "words/messages.h"
#include "crypto/ed25519.h"
#include "words/help.h"
#include "system/io.h"
#include "trust/key_files.h"
#include "system/output.h"
#include "words/report_text.h"
#include "commands/demo_voice.h"
#include "commands/check_file.h"
#include "wav/wav.h"

namespace orsena::cli {
namespace {

// Generates a synthetic voice in a fresh temporary folder and runs keygen, seal and verify on it
// inside this process, through the same run_command that reads a typed command line. The steps
// depend on their order, since each uses files that earlier ones left: the recording, the keys,
// the sealed copies, then the altered copies. An unexpected exit status is counted and the demo
// goes on, while a file that the demo itself cannot read or write ends it at once. Either way the
// folder is left and, unless it is to be kept, removed.
constexpr std::uint32_t kRate = 16000;
constexpr double kSeconds = 6.0;
// Counts from 0 and must leave a full second before kSeconds ends, as tamper does no range check
// of its own. The heading of step 5 spells out this second and has to change with it.
constexpr std::uint32_t kTamperedSecond = 3;

void step(const char* text) {
  std::printf("\n== %s\n", text);
}

// Shows the command as a person would type it, then runs it.
int run(const char* name, const std::vector<std::string>& args) {
  // The joined line is only for show and is not quoted for a shell; the command itself gets `args`
  // as separate strings.
  std::string shown = "$ orsena " + std::string(name);
  for (const auto& a : args) shown += " " + a;
  std::printf("%s\n", shown.c_str());
  // Flushed so that the command line appears ahead of anything the command writes to standard
  // error, also when standard output is a pipe.
  std::fflush(stdout);
  const int status = run_command(command_doc(name), args);
  std::fflush(stdout);
  return status;
}

// Replaces one second of the recording with a louder, reversed copy of itself: an edit that
// keeps the file valid and the same length.
std::expected<void, std::string> tamper(const std::string& in, const std::string& out) {
  auto file = Recording::open(in);
  if (!file) return std::unexpected(file.error());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->source().size()));
  if (!file->source().read_direct(0, bytes)) {
    return std::unexpected(file->source().problem().value_or("read failed"));
  }
  auto parsed = core::wav::parse(bytes);
  if (!parsed) return std::unexpected(std::string(core::wav::message(parsed.error())));
  // parsed->data is a view into `bytes`, so the difference of the pointers is the place of the
  // audio in the file.
  const std::size_t offset = static_cast<std::size_t>(parsed->data.data() - bytes.data());
  // Two bytes a frame, for 16-bit mono: second 3 starts 3 * 16000 * 2 = 96000 bytes into the audio
  // and ends at 128000, within the 192000 bytes of six seconds.
  std::uint8_t* second = bytes.data() + offset + std::size_t{kTamperedSecond} * kRate * 2;
  // Swaps frame 0 with 15999, 1 with 15998, and so on to 7999 with 8000. Both bytes of a frame
  // move together, so each sample keeps its value and only the order changes.
  for (std::size_t i = 0, j = kRate - 1; i < j; ++i, --j) {
    std::swap(second[2 * i], second[2 * j]);
    std::swap(second[2 * i + 1], second[2 * j + 1]);
  }
  // Everything outside that second goes back as it was read, the seal included, so the seal still
  // describes the audio before the edit.
  return write_file_atomic(out, bytes, {.bits = 0644}, Overwrite::Yes);
}

}  // namespace

int demo_command(const CommandLine& given) {
  if (!given.operands.empty()) return usage_error("demo", "takes no file names");

  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orsena-demo-XXXXXX";
  // mkdtemp replaces the X's in place, so from here on `dir` holds the folder's real name.
  if (::mkdtemp(dir.data()) == nullptr) return fail("demo", "cannot create a temporary folder");
  // Work inside the folder so that the commands read as a person would type them; leave it
  // (and remove it, unless asked to keep it) however the demo ends.
  struct WorkFolder {
    // Filled in when `work` is built, which has to be before the process moves into the new
    // folder; otherwise there would be no way back.
    std::filesystem::path previous = std::filesystem::current_path();
    std::string dir;
    bool keep;
    ~WorkFolder() {
      std::error_code ec;
      // The error_code overloads report failure without throwing, and an exception leaving a
      // destructor would end the program.
      std::filesystem::current_path(previous, ec);
      if (keep) {
        std::printf("\nfiles kept in %s\n", printable(dir).c_str());
      } else {
        std::filesystem::remove_all(dir, ec);
      }
    }
  } work{.dir = dir, .keep = given.keep};
  std::filesystem::current_path(dir);
  auto path = [](const char* name) { return std::string(name); };
  std::printf(
      "orsena demo: a %.0f-second synthetic voice at %u Hz, sealed both ways, checked,\n"
      "altered for one second and checked again, in %s\n",
      kSeconds, kRate, printable(dir).c_str());

  int failures = 0;
  // Notes a wrong result without stopping, so that one run shows all the steps that went wrong;
  // the count decides the exit status at the end.
  auto expect = [&failures](bool ok, const char* what) {
    if (!ok) {
      ++failures;
      complain("demo", std::string("unexpected result: ") + what);
    }
  };

  step("1. A recording");
  const auto wav = synth_voice_wav(kRate, kSeconds);
  if (auto w = write_file_atomic(path("voice.wav"), wav, {.bits = 0644}, Overwrite::Yes); !w) {
    return fail(path("voice.wav"), w.error());
  }
  std::printf("wrote %s (%zu bytes)\n", path("voice.wav").c_str(), wav.size());

  step("2. Keys: a circle secret for the family, a seed for the speaker");
  expect(run("keygen", {"--circle", "-o", path("family.key")}) == 0, "keygen");
  expect(run("keygen", {"-o", path("alice.seed")}) == 0, "keygen");
  // The seed is read back from the file keygen wrote, to derive the public key that the later
  // verify calls pass to --pin.
  auto seed = read_secret_key(path("alice.seed"), KeyKind::SpeakerSeed, "--seed");
  if (!seed) return fail(path("alice.seed"), seed.error());
  const std::string alice = to_hex(core::crypto::ed25519_public(*seed));

  step("3. Seal in both modes (one-second chunks)");
  expect(run("seal", {path("voice.wav"), "-o", path("voice.circle.wav"), "--circle-key",
              path("family.key")}) == 0,
         "circle seal");
  expect(
      run("seal",
          {path("voice.wav"), "-o", path("voice.public.wav"), "--seed", path("alice.seed")}) == 0,
      "public seal");

  step("4. Verify the intact files");
  expect(run("verify", {path("voice.circle.wav"), "--circle-key", path("family.key")}) == kVerified,
         "intact circle file verified");
  expect(run("verify", {path("voice.public.wav"), "--pin", alice}) == kVerified,
         "intact public file verified");

  step("5. Someone re-edits second 3 (3.000 s - 4.000 s) of each sealed file");
  for (const char* name : {"voice.circle", "voice.public"}) {
    const std::string in = path((std::string(name) + ".wav").c_str());
    const std::string out = path((std::string(name) + ".tampered.wav").c_str());
    if (auto t = tamper(in, out); !t) return fail(out, t.error());
    std::printf("wrote %s\n", out.c_str());
  }

  step("6. Verify the altered files: the alert names the changed second");
  // An alert is the expected result here, so a verify that succeeded would count as a failure of
  // the demo.
  expect(run("verify", {path("voice.circle.tampered.wav"), "--circle-key", path("family.key")}) ==
             kAlertOrWarning,
         "tampered circle file alerted");
  expect(run("verify", {path("voice.public.tampered.wav"), "--pin", alice}) ==
             kAlertOrWarning,
         "tampered public file alerted");

  step("7. And without a seal, from a contact who always seals");
  // Uses the untouched recording of step 1, which was never sealed. The expected status is the one
  // step 6 expects, so the exit code alone does not tell a missing seal from changed audio.
  expect(run("verify", {path("voice.wav"), "--always-seals"}) == kAlertOrWarning,
         "unsealed file from an always-sealing contact warned");

  std::printf("\n%s\n", failures == 0 ? "demo finished: every result was the expected one"
                                      : "demo finished with unexpected results");
  return failures == 0 ? 0 : 1;
}

}  // namespace orsena::cli
