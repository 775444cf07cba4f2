#pragma once
// The manual page and the bash completion of the tool, made from the command rows at build
// time (docs_main.cc writes them), so that neither can fall behind the options the tool takes.

#include <span>
#include <string>
#include <string_view>

#include "rows/command_rows.h"

namespace orsena::cli {

// orsena(1) in roff, for the tool of that version.
[[nodiscard]] std::string manual_page(std::string_view version, const ToolDoc& tool,
                                      std::span<const CommandDoc> commands);

// The bash completion: the commands, each command's subcommands and options, a file name after
// an option that takes a FILE, and the operands each command takes.
[[nodiscard]] std::string bash_completion(std::span<const CommandDoc> commands);

}  // namespace orsena::cli
