#pragma once
// Whom `verify` trusts: the keys on the command line and the contacts file, each key with the
// name of its contact, and the verdict a report gets under them.

#include <expected>
#include <string>

#include "commands/args.h"
#include "file/report.h"
#include "commands/check.h"

namespace orsena::cli {

// Adds the contacts of the contacts file (--contacts FILE, else the default one when it exists)
// to `verifier`, and the contact named by --from. On failure, the exit status, the error
// printed.
[[nodiscard]] std::expected<void, int> add_contacts(Verifier& verifier, const Args& args);

// The verdict of `report` under `verifier`, and the contact it names.
[[nodiscard]] Checked judged(core::file::Report report, const Verifier& verifier);

}  // namespace orsena::cli
