#pragma once
// Verification of one file as the tool does it, shared by `verify` and `demo`.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "file/report.h"
#include "file/verify.h"
#include "system/file_source.h"
#include "policy/decide.h"
#include "policy/judge.h"
#include "system/stream.h"
#include "words/report_text.h"

namespace orsena::cli {

// What the person running the tool trusts and knows about the speakers (the keys on the command
// line, named by nobody, and the contacts file's), and a seal kept apart to check instead of the
// file's own.
struct Verifier : core::policy::Trusted {
  // The seal chunk body of a seal kept apart (verify --seal), checked in place of the file's own.
  std::optional<std::vector<std::uint8_t>> detached;
};

struct Checked {
  core::file::Report report;
  core::policy::Verdict verdict;
  // The contact the file was judged as coming from: the one whose key made its seal, else the
  // one it is said to come from.
  std::optional<std::string> contact;
  // What the report says of that in words: "signed by Alice", "from the circle Family".
  std::string said;
  // The contact the file was said to come from (--from), when a trusted key of someone else's
  // made its seal.
  std::optional<std::string> refuted_claim = std::nullopt;
  // That the file is an excerpt, and where it lies in the original.
  std::optional<ExcerptPlace> excerpt = std::nullopt;
};

// The report and the verdict, or why there are none.
[[nodiscard]] std::expected<Checked, Unread> check_file(FileSource& wav, const Verifier& verifier,
                                                        unsigned jobs);

// The exit status that a verdict gives.
[[nodiscard]] int exit_for(core::policy::Verdict verdict);

}  // namespace orsena::cli
