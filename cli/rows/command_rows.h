#pragma once
// The rows the tool is described by: each command with what it does, and each option it takes
// with its sentence of help, the type of its value and the field of CommandLine that the value
// goes to, as git's option rows (OPT_BOOL('f', "force", &force, ...)). The parser, the help, the
// manual page and the completion all read the same rows, so an option cannot exist without its
// sentence of help, and no command looks its options up by their names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rows/command_line.h"

namespace orsena::cli {

// How the words of an option's value are read, and so which kind of field takes them.
enum class Takes : std::uint8_t {
  Nothing,      // a flag: bool
  Text,         // a file name or a word as given: std::optional<std::string>
  TextEach,     // likewise, repeatable: std::vector<std::string>
  CircleKey,    // verify's circle key file, repeatable: std::vector<CircleKeyGiven>
  IdOfCircle,   // the key id of the circle key just before: std::vector<CircleKeyGiven>
  KeyId,        // 0x and up to 8 hex digits, or decimal: std::optional<std::uint32_t>
  Counter,      // any unsigned 32-bit number: std::optional<std::uint32_t>
  Frames,       // a whole number of frames, at least 1: std::optional<std::uint32_t>
  UnixTime,     // seconds since 1970: std::optional<std::uint64_t>
  Seconds,      // a decimal number of seconds, more than 0: std::optional<SecondsGiven>
  Time,         // a time as the tool prints it (1:02.500) or seconds: std::optional<SecondsGiven>
  Threads,      // 1 to 1024: std::optional<std::uint32_t>
};

// The field of CommandLine an option's value goes to.
using Target = std::variant<bool CommandLine::*, std::optional<std::string> CommandLine::*,
                            std::vector<std::string> CommandLine::*,
                            std::vector<CircleKeyGiven> CommandLine::*,
                            std::optional<std::uint32_t> CommandLine::*,
                            std::optional<std::uint64_t> CommandLine::*,
                            std::optional<SecondsGiven> CommandLine::*>;

struct OptionRow {
  std::string_view name;  // "-o", "--seed"
  // What it takes ("FILE", or a name ending in _FILE: a file name, completed as one); empty for
  // a flag. In brackets ("[=KEY]") a value that may be left out, and is given only after '='
  // (--ssh-agent or --ssh-agent=KEY), as GNU tools take theirs.
  std::string_view value = {};
  Takes takes = Takes::Nothing;
  Target target;
  bool repeatable = false;
  std::string_view text;  // what it does
};

[[nodiscard]] constexpr bool optional_value(const OptionRow& o) noexcept {
  return o.value.starts_with('[');
}

template <class Field>
[[nodiscard]] constexpr bool goes_to(const Target& target) noexcept {
  return std::holds_alternative<Field CommandLine::*>(target);
}

// Whether a row's type, field, value and repetition agree: checked of every row at compile time.
[[nodiscard]] consteval bool well_typed(const OptionRow& o) {
  using Text = std::optional<std::string>;
  using Each = std::vector<std::string>;
  using Circles = std::vector<CircleKeyGiven>;
  using U32 = std::optional<std::uint32_t>;
  using U64 = std::optional<std::uint64_t>;
  using Seconds = std::optional<SecondsGiven>;
  const bool once = !o.repeatable;
  if (o.value.empty()) return o.takes == Takes::Nothing && once && goes_to<bool>(o.target);
  switch (o.takes) {
    case Takes::Nothing: return false;
    case Takes::Text: return once && goes_to<Text>(o.target);
    case Takes::TextEach: return !once && goes_to<Each>(o.target);
    case Takes::CircleKey:
    case Takes::IdOfCircle: return !once && goes_to<Circles>(o.target);
    case Takes::KeyId:
    case Takes::Counter:
    case Takes::Frames:
    case Takes::Threads: return once && goes_to<U32>(o.target);
    case Takes::UnixTime: return once && goes_to<U64>(o.target);
    case Takes::Seconds:
    case Takes::Time: return once && goes_to<Seconds>(o.target);
  }
  return false;
}

[[nodiscard]] consteval bool well_typed(std::span<const OptionRow> rows) {
  for (const OptionRow& o : rows) {
    if (!well_typed(o)) return false;
  }
  return true;
}

// A command, run with the options its rows read.
using Command = int (*)(const CommandLine& given);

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
  std::span<const OptionRow> options;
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

}  // namespace orsena::cli
