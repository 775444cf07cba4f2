// orsena verify.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "args.h"
#include "common.h"
#include "crypto/key_id.h"
#include "file/error.h"
#include "file/verify.h"
#include "help.h"
#include "io.h"
#include "report_text.h"
#include "stream.h"
#include "verify_one.h"

namespace orsena::cli {

// Checks each file named on the command line and folds the outcomes into one exit status. The
// options are first turned into a Verifier holding circle keys, pinned public keys and an optional
// contact, and a bad option or key file ends the command before any recording is opened. Each path
// then goes through check_file, which reads the stream against the trusted keys and has the policy
// turn the report into a verdict, and exit_for maps that verdict to a status. A file that can't be
// read or checked doesn't stop the ones after it.
int exit_for(core::policy::Verdict verdict) {
  switch (verdict) {
    case core::policy::Verdict::Verified:
      return kVerified;
    case core::policy::Verdict::Unsealed:
      return kUnsealed;
    // Both share one status, so a script can tell them apart only from the printed output.
    case core::policy::Verdict::Warning:
    case core::policy::Verdict::Alert:
      return kAlertOrWarning;
  }
  // Reached only for a value outside the cases above; it counts as an alert, not as verified.
  return kAlertOrWarning;
}

std::expected<Checked, std::string> check_file(FileSource& wav, const Verifier& verifier,
                                               unsigned jobs) {
  const core::file::TrustedKeys trust{.circle_keys = verifier.circle_keys,
                                      .pinned_public_keys = verifier.pins};
  auto report = verify_stream(wav, trust, jobs);
  if (!report) return std::unexpected(report.error());
  // Decided before the report is moved into the result on the next line, since it reads the
  // report's check.
  const auto verdict = core::policy::decide(report->check, verifier.contact);
  return Checked{std::move(*report), verdict};
}

int verify_command(const std::vector<std::string>& argv) {
  auto args = Args::parse(argv, command_doc("verify").options);
  if (!args) return usage_error("verify", args.error());
  if (args->positional().empty()) return usage_error("verify", "needs a file to verify");
  if (args->has("--key-id") && !args->has("--circle-key")) {
    return usage_error("verify", "--key-id goes with --circle-key, the key it names an id for");
  }
  // Alone, --strict would change nothing: it sharpens only what --always-seals makes of a
  // missing seal.
  if (args->flag("--strict") && !args->flag("--always-seals")) {
    return usage_error("verify",
                       "--strict makes a missing seal from a speaker who always seals an alert "
                       "instead of a warning, so it needs --always-seals too");
  }
  const auto jobs = jobs_option(*args);
  if (!jobs) return usage_error("verify", jobs.error());
  Verifier verifier;
  if (auto path = args->option("--circle-key")) {
    auto key = read_key_file(*path);
    if (!key) return fail(*path, key.error());
    // Computed while the key is still in place, because the next line moves it out.
    const std::uint32_t key_id = core::crypto::circle_key_id(*key);
    verifier.circle_keys.push_back({.key = *std::move(key), .key_id = key_id});
  }
  if (auto text = args->option("--key-id")) {
    auto v = parse_unsigned(*text, std::numeric_limits<std::uint32_t>::max());
    if (!v) return usage_error("verify", "--key-id must be an unsigned 32-bit number");
    // front() exists because --key-id without --circle-key was refused above. The given id
    // replaces the one derived from the key, and the limit passed to the parser makes the
    // narrowing lossless.
    verifier.circle_keys.front().key_id = static_cast<std::uint32_t>(*v);
  }
  for (const std::string& hex : args->all("--pin")) {
    auto bytes = from_hex(hex);
    // The length has to be checked before the copy below, which does no bounds check of its own.
    if (!bytes || bytes->size() != 32) {
      return usage_error("verify", "--pin takes a public key of 32 bytes in hex (64 digits)");
    }
    core::crypto::PublicKey pk{};
    std::copy(bytes->begin(), bytes->end(), pk.begin());
    verifier.pins.push_back(pk);
  }
  // Without these flags the contact stays empty, and the policy decides with no knowledge of the
  // speaker's habits.
  if (args->flag("--always-seals") || args->flag("--strict")) {
    verifier.contact = core::policy::Contact{.always_seals = args->flag("--always-seals"),
                                             .strict = args->flag("--strict")};
  }
  const bool json = args->flag("--json");

  // The most serious outcome over all files decides the exit status.
  auto severity = [](int code) {
    switch (code) {
      case kVerified:
        return 0;
      case kUnsealed:
        return 1;
      case kAlertOrWarning:
        return 2;
      // Any other status, such as a file error, outranks every verdict.
      default:
        return 3;
    }
  };
  int status = kVerified;
  // A file that fails, even for want of memory, is reported as that file's error; the others
  // are still checked.
  auto verify_one = [&](const std::string& path) {
    auto input = Recording::open(path);
    if (!input) return fail(path, input.error());
    auto checked = check_file(input->source(), verifier, *jobs);
    if (!checked) return fail(path, checked.error());
    const std::string text =
        json ? render_json(path, checked->report, checked->verdict) + "\n"
             : render_text(path, checked->report, checked->verdict, !verifier.pins.empty());
    // Printed only once the check has succeeded, so a file that fails leaves no report on standard
    // output.
    std::fputs(text.c_str(), stdout);
    return exit_for(checked->verdict);
  };
  for (const std::string& path : args->positional()) {
    // Stays in force when verify_one throws, so an exception counts as a file error.
    int code = kUsageOrFileError;
    try {
      code = verify_one(path);
    } catch (const std::exception& e) {
      complain(path, e.what());
    }
    // Files giving kVerified, kAlertOrWarning and kUnsealed rank 0, 2 and 1, so the command
    // returns kAlertOrWarning whatever their order.
    if (severity(code) > severity(status)) status = code;
  }
  return status;
}

}  // namespace orsena::cli
