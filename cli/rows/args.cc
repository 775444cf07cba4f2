#include "commands/args.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <thread>

#include "keys/key_file.h"
#include "words/escape.h"

namespace orsena::cli {

std::expected<Args, std::string> Args::parse(const std::vector<std::string>& argv,
                                             std::span<const OptionDoc> accepted) {
  Args out;
  bool only_positional = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (only_positional || arg.size() < 2 || arg[0] != '-') {
      out.positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positional = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const auto doc = std::ranges::find(accepted, name, &OptionDoc::name);
    if (doc == accepted.end()) return std::unexpected("unknown option " + printable(name));
    if (doc->value.empty()) {
      if (value) return std::unexpected(name + " takes no value");
      out.flags_.insert(name);
      continue;
    }
    // A value of its own only after '=': the next word is never taken for it.
    if (!value && optional_value(*doc)) value = "";
    if (!value) {
      if (i + 1 >= argv.size()) return std::unexpected(name + " needs a value");
      value = argv[++i];
    }
    if (!doc->repeatable && out.options_.contains(name)) {
      return std::unexpected(name + " may be given only once");
    }
    out.options_[name].push_back(*value);
    out.in_order_.emplace_back(name, *value);
  }
  return out;
}

std::optional<std::string> Args::option(const std::string& name) const {
  auto it = options_.find(name);
  if (it == options_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> Args::all(const std::string& name) const {
  auto it = options_.find(name);
  return it == options_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<unsigned long long> parse_unsigned(const std::string& text, unsigned long long max) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return std::nullopt;
  return v;
}

std::optional<double> parse_decimal(const std::string& text) {
  const auto digits = [&text](std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  std::size_t at = digits(0);
  bool any = at > 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t end = digits(at + 1);
    any = any || end > at + 1;
    at = end;
  }
  if (any && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exp = at + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    const std::size_t end = digits(exp);
    at = end > exp ? end : text.size() + 1;  // an exponent without digits is no number
  }
  if (!any || at != text.size()) return std::nullopt;
  // What is left is a plain decimal number, which strtod reads alike in every locale the tool
  // runs in ("C": the tool never calls setlocale).
  return std::strtod(text.c_str(), nullptr);
}

std::string key_id_refusal(const std::string& text) {
  return "--key-id takes a key id, 0x and up to 8 hex digits (0x27df8c06) or a decimal number "
         "below 2^32, not " +
         printable(text);
}

std::expected<std::uint32_t, std::string> parse_key_id(const std::string& text) {
  if (auto id = core::keys::key_id_from_text(text)) return *id;
  return std::unexpected(key_id_refusal(text));
}

std::expected<unsigned, std::string> jobs_option(const Args& args) {
  constexpr unsigned kMaxJobs = 1024;
  const auto text = args.option("--jobs");
  if (!text) return std::max(1u, std::thread::hardware_concurrency());
  const auto v = parse_unsigned(*text, kMaxJobs);
  if (!v || *v == 0)
    return std::unexpected(std::string("--jobs takes a number of threads, 1 to 1024"));
  return static_cast<unsigned>(*v);
}

}  // namespace orsena::cli
