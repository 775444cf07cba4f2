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
#include "stream.h"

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

// The report and the verdict, or why there are none.
[[nodiscard]] std::expected<Checked, Unread> check_file(FileSource& wav, const Verifier& verifier,
                                                        unsigned jobs);

// The exit status that a verdict gives.
[[nodiscard]] int exit_for(core::policy::Verdict verdict);

}  // namespace orsena::cli
