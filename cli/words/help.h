#pragma once
// The tool's help: the overview of the commands, each command's help, and the usage error that
// points to it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rows/command_rows.h"

namespace orsena::cli {

// `orsena --help`: every command with what it does, and the exit status.
[[nodiscard]] std::string overview_help(const ToolDoc& tool,
                                        std::span<const CommandDoc> commands);
// How large an input may be, in a sentence: the overview and the manual page end with it.
[[nodiscard]] std::string size_limits();
// `orsena CMD --help`: what the command does, every option in a sentence, examples.
[[nodiscard]] std::string command_help(const CommandDoc& command);

// Whether the arguments of a command ask for its help: --help or -h before any "--".
[[nodiscard]] bool wants_help(const std::vector<std::string>& args);

// A usage error of `command`: "orsena: CMD: <cause>" and "try 'orsena CMD --help'" on standard
// error; returns the exit status of a usage error.
[[nodiscard]] int usage_error(std::string_view command, const std::string& cause);

}  // namespace orsena::cli
