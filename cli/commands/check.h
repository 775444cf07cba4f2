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
#include "system/stream.h"
#include "text/report_text.h"

namespace orsena::cli {

// What the person running the tool trusts and knows about the speaker.
struct Verifier {
  std::vector<core::file::CircleKey> circle_keys;
  std::vector<core::crypto::PublicKey> pins;  // trusted if the embedded key is any of them
  std::optional<core::policy::Contact> contact;
  // The contact each key belongs to, in the order of the keys; empty for a key given on the
  // command line.
  std::vector<std::string> circle_names;
  std::vector<std::string> pin_names;
  // Every contact's options, and the contact the files are said to come from (--from).
  std::vector<std::pair<std::string, core::policy::Contact>> contacts;
  std::optional<std::string> claimed;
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
  // That the file is an excerpt, and where it lies in the original.
  std::optional<ExcerptPlace> excerpt;
};

// The report and the verdict, or why there are none.
[[nodiscard]] std::expected<Checked, Unread> check_file(FileSource& wav, const Verifier& verifier,
                                                        unsigned jobs);

// The exit status that a verdict gives.
[[nodiscard]] int exit_for(core::policy::Verdict verdict);

}  // namespace orsena::cli
