#pragma once
// Verification of one file as the tool does it, shared by `verify` and `demo`.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "file/report.h"
#include "types/enums.h"
#include "types/records.h"

namespace orsena::cli {

// What the person running the tool trusts and knows about the speaker.
struct Verifier {
  std::optional<core::crypto::Key32> circle_key;
  std::uint32_t circle_key_id = 0;
  std::vector<core::crypto::PublicKey> pins;  // trusted if the embedded key is any of them
  std::optional<ffi::types::Contact> contact;
};

struct Checked {
  core::file::Report report;
  ffi::types::Verdict verdict;
};

// The report and the verdict, or the reader's message for a file it refuses.
[[nodiscard]] std::expected<Checked, std::string> check_file(std::span<const std::uint8_t> wav,
                                                             const Verifier& verifier);

// The exit status that a verdict gives.
[[nodiscard]] int exit_for(ffi::types::Verdict verdict);

}  // namespace orsena::cli
