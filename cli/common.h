#pragma once
// Shared pieces of the orsena commands: exit codes, error lines, hex.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orsena::cli {

// Exit status of `orsena verify` and of every command on failure.
enum Exit : int {
  kVerified = 0,
  kAlertOrWarning = 1,
  kUnsealed = 2,
  kUsageOrFileError = 3,
};

// A file name as the text output and the error lines show it: a backslash doubled, control
// characters (C0, DEL, C1, line separators, bidirectional marks and overrides), invisible format
// characters (soft hyphen, zero-width ones, the byte order mark) and bytes that are not UTF-8
// escaped as \n, \t, \r or \xHH, so that no name can start a line of its own, disguise what
// follows it or pass for another.
[[nodiscard]] std::string printable(const std::string& name);

// `text` as a JSON string: `"` and `\` escaped, control characters below 0x20 as \b, \f, \n,
// \r, \t or \u00xx, every other well-formed UTF-8 sequence as it is, and each byte that is not
// part of one as \udcxx (the lone surrogate U+DC00 + byte, as Python's surrogateescape reads it).
[[nodiscard]] std::string json_string(const std::string& text);

// One line on standard error: "orsena: <what>: <cause>", `what` (a file or a command) printable.
void complain(const std::string& what, const std::string& cause);
// "orsena: warning: <what>: <text>" on standard error, `what` printable.
void warn(const std::string& what, const std::string& text);
// `name` as one word that a shell reads back as the same name: bare when that is safe, else in
// single quotes, or as $'...' with printable()'s escapes when it holds control characters.
[[nodiscard]] std::string shell_word(const std::string& name);
// complain(), then the exit status of a usage or file error.
[[nodiscard]] int fail(const std::string& what, const std::string& cause);

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text);
[[nodiscard]] std::string key_id_text(std::uint32_t key_id);
// "1 chunk", "2 chunks": `n` and the noun, which takes an "s" unless n is 1.
[[nodiscard]] std::string count_text(std::uint64_t n, const std::string& noun);

using Command = int (*)(const std::vector<std::string>& args);

int keygen_command(const std::vector<std::string>& args);
int pubkey_command(const std::vector<std::string>& args);
int seal_command(const std::vector<std::string>& args);
int verify_command(const std::vector<std::string>& args);
int inspect_command(const std::vector<std::string>& args);
int demo_command(const std::vector<std::string>& args);
int contacts_command(const std::vector<std::string>& args);

}  // namespace orsena::cli
