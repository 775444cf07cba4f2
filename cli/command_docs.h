#pragma once
// What each command of the tool does and every option it takes, in one table: the help, the
// option parser and the dispatch in main() all read it, so an option cannot exist without its
// sentence of help.

#include <span>
#include <string_view>

#include "common.h"

namespace orsena::cli {

struct OptionDoc {
  std::string_view name;   // "-o", "--seed"
  std::string_view value;  // what it takes ("FILE"); empty for a flag
  bool repeatable = false;
  std::string_view text;  // what it does
};

struct CommandDoc {
  std::string_view name;
  Command run;
  std::string_view summary;   // one line for the overview
  std::string_view synopsis;  // after "orsena "
  std::string_view description;
  std::span<const OptionDoc> options;
  std::string_view examples;  // one command line per line
};

[[nodiscard]] std::span<const CommandDoc> command_docs() noexcept;
// The command of that name, or nullptr.
[[nodiscard]] const CommandDoc* find_command(std::string_view name) noexcept;
// The command's entry; a name that is none is a bug of the caller and throws std::logic_error.
[[nodiscard]] const CommandDoc& command_doc(std::string_view name);

}  // namespace orsena::cli
