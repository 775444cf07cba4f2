#pragma once
// `orsena verify --json`: JSON Lines, one object per input, each the core's line of the file
// (policy/report_json.h).

#include <expected>
#include <string>

#include "words/checked.h"

namespace orsena::cli {

// The line (without its line feed) for one input: the report on a file and its verdict, or
// {"file":...,"error":...} when the input could not be read or parsed. `file` is the input as
// named on the command line, or as found under a folder.
[[nodiscard]] std::string json_line(const std::string& file,
                                    const std::expected<Checked, std::string>& outcome);

}  // namespace orsena::cli
