#pragma once
// A small command-line parser: positional arguments, flags, and options that take a value
// (given as "--name value" or "--name=value"), each possibly repeated.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orsena::cli {

struct Accepted {
  std::set<std::string> flags;    // e.g. "--force"
  std::set<std::string> options;  // e.g. "-o", "--seed"
};

class Args {
 public:
  [[nodiscard]] static std::expected<Args, std::string> parse(const std::vector<std::string>& argv,
                                                              const Accepted& accepted);

  [[nodiscard]] const std::vector<std::string>& positional() const noexcept { return positional_; }
  [[nodiscard]] bool flag(const std::string& name) const { return flags_.contains(name); }
  [[nodiscard]] std::optional<std::string> option(const std::string& name) const;
  [[nodiscard]] std::vector<std::string> all(const std::string& name) const;
  [[nodiscard]] bool has(const std::string& name) const { return options_.contains(name); }

 private:
  std::vector<std::string> positional_;
  std::set<std::string> flags_;
  std::map<std::string, std::vector<std::string>> options_;
};

// Whole-string decimal parse of an unsigned value no larger than `max`.
[[nodiscard]] std::optional<unsigned long long> parse_unsigned(const std::string& text,
                                                               unsigned long long max);

// The threads one file is hashed on: --jobs N (1 to 1024), by default one per core.
[[nodiscard]] std::expected<unsigned, std::string> jobs_option(const Args& args);

}  // namespace orsena::cli
