#pragma once
// The tool's rows: what each command does and every option it takes (rows/command_rows.h), in
// one table that the help, the option parser and the dispatch in main() read, and from which the
// build makes the manual page and the bash completion.

#include <string>
#include <string_view>
#include <vector>

#include "rows/command_rows.h"

namespace orsena::cli {

[[nodiscard]] const ToolDoc& tool_doc() noexcept;

[[nodiscard]] std::span<const CommandDoc> command_docs() noexcept;
// The command of that name, or nullptr.
[[nodiscard]] const CommandDoc* find_command(std::string_view name) noexcept;
// The command's entry; a name that is none is a bug of the caller and throws std::logic_error.
[[nodiscard]] const CommandDoc& command_doc(std::string_view name);

// Runs `command` with the arguments after its name, read by its rows; a usage error when they
// are none of its command lines.
[[nodiscard]] int run_command(const CommandDoc& command, const std::vector<std::string>& argv);

}  // namespace orsena::cli
