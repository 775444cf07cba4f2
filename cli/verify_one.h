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
#include "file_source.h"
#include "policy/decide.h"

namespace orsena::cli {

// What the person running the tool trusts and knows about the speaker.
struct Verifier {
  std::vector<core::file::CircleKey> circle_keys;
  std::vector<core::crypto::PublicKey> pins;  // trusted if the embedded key is any of them
  std::optional<core::policy::Contact> contact;
};

struct Checked {
  core::file::Report report;
  core::policy::Verdict verdict;
};

// The report and the verdict, or the reader's message for a file it refuses. `path` is the
// file as named, for the advice in that message.
[[nodiscard]] std::expected<Checked, std::string> check_file(FileSource& wav,
                                                             const Verifier& verifier,
                                                             unsigned jobs,
                                                             const std::string& path);

// The exit status that a verdict gives.
[[nodiscard]] int exit_for(core::policy::Verdict verdict);

}  // namespace orsena::cli
