#pragma once
// What each command of the tool does and every option it takes, in one table: the help, the
// option parser and the dispatch in main() all read it, and the build makes the manual page and
// the bash completion from it, so an option cannot exist without its sentence of help.

#include <cstdint>
#include <span>
#include <string_view>

#include "commands/commands.h"

namespace orsena::cli {

struct OptionDoc {
  std::string_view name;   // "-o", "--seed"
  // What it takes ("FILE", or a name ending in _FILE: a file name, completed as one); empty for
  // a flag. In brackets ("[=KEY]") a value that may be left out, and is given only after '='
  // (--ssh-agent or --ssh-agent=KEY), as GNU tools take theirs.
  std::string_view value;
  bool repeatable = false;
  std::string_view text;  // what it does
};

[[nodiscard]] constexpr bool optional_value(const OptionDoc& o) noexcept {
  return o.value.starts_with('[');
}

// What the words after a command that are not options name, for the completion.
enum class Operands : std::uint8_t {
  None,        // the command takes none
  Files,       // files of any name
  Recordings,  // recordings (*.wav) or folders of them
};

struct CommandDoc {
  std::string_view name;
  Command run;
  std::string_view summary;   // one line for the overview
  std::string_view synopsis;  // after "orsena "
  std::string_view description;
  std::span<const OptionDoc> options;
  std::string_view examples;  // one command line per line
  Operands operands = Operands::None;
  // The words one of which comes first after the command ("add list remove"), or none.
  std::string_view subcommands = {};
};

// A section of the manual page about the tool as a whole, after the commands.
struct ManualSection {
  std::string_view title;  // "KEYS"
  std::string_view text;   // paragraphs, separated by empty lines
};

// What the tool is and how it exits, for the overview help and the manual page alike.
struct ToolDoc {
  std::string_view purpose;             // the manual page's NAME line, after the tool's name
  std::string_view description;         // the overview's first paragraph, and the manual's
  std::string_view manual_description;  // what the manual page says more about the tool
  std::string_view exit_status;
  std::span<const ManualSection> manual_sections;
};

[[nodiscard]] const ToolDoc& tool_doc() noexcept;

[[nodiscard]] std::span<const CommandDoc> command_docs() noexcept;
// The command of that name, or nullptr.
[[nodiscard]] const CommandDoc* find_command(std::string_view name) noexcept;
// The command's entry; a name that is none is a bug of the caller and throws std::logic_error.
[[nodiscard]] const CommandDoc& command_doc(std::string_view name);

}  // namespace orsena::cli
