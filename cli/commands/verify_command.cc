// orsena verify.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "rows/args.h"
#include "commands/commands.h"
#include "exit.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "words/messages.h"
#include "crypto/key_id.h"
#include "file/error.h"
#include "file/verify.h"
#include "words/help.h"
#include "system/in_order.h"
#include "system/inputs.h"
#include "system/io.h"
#include "trust/key_files.h"
#include "system/process.h"
#include "system/seal_file.h"
#include "system/progress.h"
#include "words/report_json.h"
#include "words/report_text.h"
#include "system/stream.h"
#include "trust/trust.h"
#include "commands/check_file.h"

namespace orsena::cli {
namespace {

// What verifying one input gave: its report as printed, or why there is none.
struct Outcome {
  std::string text;
  std::optional<core::policy::Verdict> verdict;
  std::optional<std::string> error;
};

// The outcomes so far: the counts of the summary line and the exit status, the most serious
// outcome over all files.
struct Tally {
  std::size_t files = 0, verified = 0, unsealed = 0, warnings = 0, alerts = 0, errors = 0;
  int status = kVerified;

  void add(const Outcome& o) {
    ++files;
    const int code = o.verdict ? exit_for(*o.verdict) : kUsageOrFileError;
    if (!o.verdict) ++errors;
    if (o.verdict == core::policy::Verdict::Verified) ++verified;
    if (o.verdict == core::policy::Verdict::Unsealed) ++unsealed;
    if (o.verdict == core::policy::Verdict::Warning) ++warnings;
    if (o.verdict == core::policy::Verdict::Alert) ++alerts;
    if (severity(code) > severity(status)) status = code;
  }
  [[nodiscard]] std::string summary() const {
    return "summary: " + count_text(files, "file") + ", " + std::to_string(verified) +
           " verified, " + std::to_string(unsealed) + " unsealed, " +
           count_text(warnings, "warning") + ", " + count_text(alerts, "alert") + ", " +
           count_text(errors, "error");
  }
  // 3 (an error), then 1 (an alert or warning), then 2 (unsealed), then 0.
  static int severity(int code) {
    switch (code) {
      case kVerified:
        return 0;
      case kUnsealed:
        return 1;
      case kAlertOrWarning:
        return 2;
      default:
        return 3;
    }
  }
};

// The keys and the speaker that the options describe, or the exit status of why not.
std::expected<Verifier, int> trusted(const CommandLine& given) {
  Verifier verifier;
  for (const auto& [path, key_id] : given.circle_keys) {
    auto key = read_secret_key(path, KeyKind::CircleKey, "--circle-key");
    if (!key) return std::unexpected(fail(path, key.error()));
    const std::uint32_t id = key_id.value_or(core::crypto::circle_key_id(*key));
    verifier.circle_keys.push_back({.key = *std::move(key), .key_id = id});
  }
  for (const std::string& text : given.pins) {
    auto pk = public_key_argument(text, "--pin");
    if (!pk) {
      return std::unexpected(pk.error().file.empty() ? usage_error("verify", pk.error().cause)
                                                     : fail(pk.error().file, pk.error().cause));
    }
    verifier.pins.push_back(*pk);
  }
  if (given.always_seals) {
    verifier.options = core::policy::Contact{.always_seals = true, .strict = given.strict};
  }
  if (auto added = add_contacts(verifier, given); !added) return std::unexpected(added.error());
  return verifier;
}

// "VERIFIED", "ALERT": the verdict as the text shows it.
std::string shouted(core::policy::Verdict verdict) {
  std::string out(core::policy::verdict_name(verdict));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int exit_for(core::policy::Verdict verdict) {
  switch (verdict) {
    case core::policy::Verdict::Verified:
      return kVerified;
    case core::policy::Verdict::Unsealed:
      return kUnsealed;
    case core::policy::Verdict::Warning:
    case core::policy::Verdict::Alert:
      return kAlertOrWarning;
  }
  return kAlertOrWarning;
}

std::expected<Checked, Unread> check_file(FileSource& wav, const Verifier& verifier,
                                          unsigned jobs) {
  std::optional<ExcerptPlace> excerpt;
  auto report =
      verify_stream(wav, verifier.keys(), jobs,
                    verifier.detached ? std::optional<core::bytes::View>(*verifier.detached)
                                      : std::nullopt,
                    &excerpt);
  if (!report) return std::unexpected(report.error());
  Checked checked = judged(*std::move(report), verifier);
  checked.excerpt = excerpt;
  return checked;
}

int verify_command(const CommandLine& given) {
  const auto list = given.files_from;
  const bool keys_only = given.check_keys;
  if (keys_only && (!given.operands.empty() || list)) {
    return usage_error("verify", "--check-keys checks the keys and verifies no file: give it none");
  }
  if (given.operands.empty() && !list && !keys_only) {
    return usage_error("verify", "needs a file to verify");
  }
  // Alone, --strict would change nothing: it sharpens only what --always-seals makes of a
  // missing seal.
  if (given.strict && !given.always_seals) {
    return usage_error("verify",
                       "--strict makes a missing seal from a speaker who always seals an alert "
                       "instead of a warning, so it needs --always-seals too");
  }
  const bool json = given.json;
  const bool brief = given.brief;
  const bool status_only = given.status;
  const bool quiet = given.quiet;
  if (int{json} + int{brief} + int{status_only} > 1) {
    return usage_error("verify", "--brief, --json and --status each say what to print: give one");
  }
  const unsigned jobs = jobs_of(given);
  std::vector<std::string> names = given.operands;
  const auto from_stdin = std::ranges::count(names, std::string(kStandardInput)) +
                          (list == std::string(kStandardInput) ? 1 : 0);
  if (from_stdin > 1) return usage_error("verify", "standard input (-) can be read only once");
  if (list) {
    auto listed = read_name_list(*list);
    if (!listed) return fail(input_name(*list), listed.error());
    if (listed->empty() && names.empty()) return fail(input_name(*list), "names no file");
    names.insert(names.end(), listed->begin(), listed->end());
  }
  auto verifier = trusted(given);
  if (!verifier) return verifier.error();
  if (keys_only) return kVerified;
  const std::string detached_name = input_name(given.seal.value_or(""));
  if (auto seal_path = given.seal) {
    if (*seal_path == kStandardInput && from_stdin > 0) {
      return usage_error("verify", "standard input (-) can be read only once");
    }
    auto body = read_seal_file(*seal_path);
    if (!body) return fail(detached_name, body.error());
    verifier->detached = *std::move(body);
  }
  Given shown_keys{.circle_key_ids = {},
                   .pinned = !verifier->pins.empty(),
                   .detached_seal = verifier->detached ? detached_name : std::string()};
  for (const auto& c : verifier->circle_keys) shown_keys.circle_key_ids.push_back(c.key_id);
  const std::vector<Input> inputs = expand_folders(names);

  // --jobs is the number of threads in all: with at least as many files, that many files are
  // checked at once, each on one thread; with fewer, each file's chunks are split over its
  // share of them.
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(jobs, inputs.size()));
  const unsigned per_file = jobs / std::max(1u, workers);
  // What a file gives on standard output, in the form asked for.
  const auto shown = [&](const Input& in, const std::expected<Checked, std::string>& checked) {
    if (status_only || (quiet && checked && checked->verdict == core::policy::Verdict::Verified)) {
      return std::string();
    }
    if (json) return json_line(in.path, checked) + "\n";
    if (!checked) return brief ? printable(input_name(in.path)) + ": ERROR\n" : std::string();
    std::string head = checked->said.empty() ? "" : ": " + checked->said;
    if (brief) {
      const std::string excerpt =
          checked->excerpt
              ? " [an excerpt, " + excerpt_text(*checked->excerpt, checked->report.sample_rate) +
                    "]"
              : "";
      return printable(input_name(in.path)) + ": " + shouted(checked->verdict) + head + " (" +
             std::string(core::file::reason_name(checked->report.reason)) + ")" + excerpt + "\n";
    }
    std::string text = render_text(input_name(in.path), checked->report, checked->verdict,
                                   shown_keys, checked->excerpt);
    // The contact goes at the end of the first line, after the verdict: a file's name is shown
    // with its line feeds escaped, so the first line feed ends that line.
    return text.insert(text.find('\n'), head);
  };
  // A file that fails, even for want of memory, is reported as that file's error; the others
  // are still checked. Nothing thrown here leaves the worker thread.
  auto verify_one = [&](std::size_t i) -> Outcome {
    const Input& in = inputs[i];
    try {
      if (in.error) return {.text = "", .verdict = std::nullopt, .error = *in.error};
      auto input = Recording::open(in.path, true);
      if (!input) return {.text = "", .verdict = std::nullopt, .error = input.error()};
      auto checked = check_file(input->source(), *verifier, per_file);
      if (!checked) {
        return {.text = "", .verdict = std::nullopt, .error = checked.error().text(in.path)};
      }
      const core::policy::Verdict verdict = checked->verdict;
      return {.text = shown(in, *std::move(checked)), .verdict = verdict, .error = std::nullopt};
    } catch (const std::exception& e) {
      try {
        return {.text = "", .verdict = std::nullopt, .error = exception_text(e)};
      } catch (const std::exception&) {
        // Short enough to need no memory of its own.
        return {.text = "", .verdict = std::nullopt, .error = std::string("out of memory")};
      }
    }
  };
  Tally tally;
  Progress progress(inputs.size(), Progress::stderr_is_terminal());
  run_in_order(inputs.size(), workers, verify_one, [&](std::size_t i, const Outcome& o) {
    tally.add(o);
    progress.done_one([&] {
      try {
        // A file's error line is made here, on one thread, from the cause alone.
        std::fputs((o.error ? shown(inputs[i], std::unexpected(*o.error)) : o.text).c_str(),
                   stdout);
        if (o.error) {
          std::fflush(stdout);  // so that the error line stands after the reports before it
          complain(input_name(inputs[i].path), *o.error);
        }
      } catch (const std::exception&) {
        // No memory even to name the file: its place among the inputs names it.
        std::fflush(stdout);
        std::fprintf(stderr, "orsena: input %zu of %zu: out of memory\n", i + 1, inputs.size());
      }
    });
  });
  if (inputs.size() > 1 && !json && !quiet && !status_only) {
    std::printf("%s\n", tally.summary().c_str());
  }
  return tally.status;
}

}  // namespace orsena::cli
