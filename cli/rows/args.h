#pragma once
// A small command-line parser: positional arguments, flags, and options that take a value
// (given as "--name value" or "--name=value"). Which options a command takes comes from its
// entry in command_docs; an option that is not marked repeatable is refused when it is given
// twice, rather than one of its values being dropped silently.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_docs.h"

namespace orsena::cli {

class Args {
 public:
  [[nodiscard]] static std::expected<Args, std::string> parse(const std::vector<std::string>& argv,
                                                              std::span<const OptionDoc> accepted);

  [[nodiscard]] const std::vector<std::string>& positional() const noexcept { return positional_; }
  [[nodiscard]] bool flag(const std::string& name) const { return flags_.contains(name); }
  [[nodiscard]] std::optional<std::string> option(const std::string& name) const;
  [[nodiscard]] std::vector<std::string> all(const std::string& name) const;
  [[nodiscard]] bool has(const std::string& name) const { return options_.contains(name); }
  // Every option with a value, in the order given: for options that refer to the one before.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& in_order() const noexcept {
    return in_order_;
  }

 private:
  std::vector<std::string> positional_;
  std::set<std::string> flags_;
  std::map<std::string, std::vector<std::string>> options_;
  std::vector<std::pair<std::string, std::string>> in_order_;
};

// Whole-string decimal parse of an unsigned value no larger than `max`.
[[nodiscard]] std::optional<unsigned long long> parse_unsigned(const std::string& text,
                                                               unsigned long long max);

// A number written in decimal: digits, an optional fraction and an optional exponent ("0.5", "2",
// "1e6"); no sign, space, hex, "inf" or "nan".
[[nodiscard]] std::optional<double> parse_decimal(const std::string& text);

// A key id as core::keys::key_id_from_text reads it; the error names --key-id and what it takes.
[[nodiscard]] std::expected<std::uint32_t, std::string> parse_key_id(const std::string& text);

// Why `text` is no key id, in the words parse_key_id uses.
[[nodiscard]] std::string key_id_refusal(const std::string& text);

// The threads one run may use: --jobs N (1 to 1024), by default one per core.
[[nodiscard]] std::expected<unsigned, std::string> jobs_option(const Args& args);

}  // namespace orsena::cli
