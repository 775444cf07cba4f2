#pragma once
// Verification of one file as the tool does it, shared by `verify` and `demo`.

#include <expected>

#include "policy/decide.h"
#include "system/file_source.h"
#include "system/stream.h"
#include "trust/trust.h"
#include "words/checked.h"

namespace orsena::cli {

// The report and the verdict, or why there are none.
[[nodiscard]] std::expected<Checked, Unread> check_file(FileSource& wav, const Verifier& verifier,
                                                        unsigned jobs);

// The exit status that a verdict gives.
[[nodiscard]] int exit_for(core::policy::Verdict verdict);

}  // namespace orsena::cli
