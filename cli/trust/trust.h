#pragma once
// Whom `verify` trusts: the keys on the command line and the contacts file, each key with the
// name of its contact, and the verdict a report gets under them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "file/report.h"
#include "policy/judge.h"
#include "rows/command_line.h"
#include "words/checked.h"

namespace orsena::cli {

// What the person running the tool trusts and knows about the speakers (the keys on the command
// line, named by nobody, and the contacts file's), and a seal kept apart to check instead of the
// file's own.
struct Verifier : core::policy::Trusted {
  // The seal chunk body of a seal kept apart (verify --seal), checked in place of the file's own.
  std::optional<std::vector<std::uint8_t>> detached;
};

// Adds the contacts of the contacts file (--contacts FILE, else the default one when it exists)
// to `verifier`, and the contact named by --from. On failure, the exit status, the error
// printed.
[[nodiscard]] std::expected<void, int> add_contacts(Verifier& verifier, const CommandLine& given);

// The verdict of `report` under `verifier`, and the contact it names.
[[nodiscard]] Checked judged(core::file::Report report, const Verifier& verifier);

}  // namespace orsena::cli
