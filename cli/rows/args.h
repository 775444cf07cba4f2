#pragma once
// The option parser: positional arguments, flags, and options that take a value (given as
// "--name value" or "--name=value"), each read by its row's type into its row's field of
// CommandLine.
// An option that is not marked repeatable is refused when it is given twice, rather than one of
// its values being dropped silently; a value that its type refuses is refused here, in the words
// that name the option.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rows/command_rows.h"
#include "rows/command_line.h"

namespace orsena::cli {

// What `argv` gives under `rows`, or why it is no command line of theirs.
[[nodiscard]] std::expected<CommandLine, std::string> parse_options(
    const std::vector<std::string>& argv, std::span<const OptionRow> rows);

// Whole-string decimal parse of an unsigned value no larger than `max`.
[[nodiscard]] std::optional<unsigned long long> parse_unsigned(const std::string& text,
                                                               unsigned long long max);

// A number written in decimal: digits, an optional fraction and an optional exponent ("0.5", "2",
// "1e6"); no sign, space, hex, "inf" or "nan".
[[nodiscard]] std::optional<double> parse_decimal(const std::string& text);

// A time as the tool prints it (1:02.500, 1:02:03.250) or in seconds (62.5), in seconds.
[[nodiscard]] std::optional<double> parse_time(const std::string& text);

// Why `text` is no key id, in the words --key-id uses.
[[nodiscard]] std::string key_id_refusal(const std::string& text);

// Why `text`, given to the option `name`, is no time (or none the recording holds).
[[nodiscard]] std::string time_refusal(std::string_view name, const std::string& text);

// The threads one run may use: --jobs N, by default one per core.
[[nodiscard]] unsigned jobs_of(const CommandLine& given);

}  // namespace orsena::cli
