/*
 * Walks the words after a command once, left to right, matching each against the option rows and
 * sorting it into operands, flags or values. parse_options() finds the row and the value's words,
 * then store() switches on the row's type, calls the parser for that type and writes the result
 * through the row's member pointer. The first refusal ends the walk and is returned as the
 * message, so a caller gets either a fully read CommandLine or none. Order matters for a key id,
 * which attaches to the circle key read last.
 */
#include "rows/args.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <thread>

#include "keys/key_file.h"
#include "policy/contacts.h"
#include "text/utf8.h"

namespace orsena::cli {
namespace {

using core::text::printable;

// The field of `given` that `target` names, when it is one of type Field.
template <class Field>
Field& field(CommandLine& given, const Target& target) {
  // std::get throws if the variant holds a pointer to another field type, so each case of store()
  // must ask for the same type that well_typed() pairs with its Takes value.
  return given.*std::get<Field CommandLine::*>(target);
}

// `value`, given to the option of row `o`, read by its type into its field.
std::expected<void, std::string> store(const OptionRow& o, const std::string& value,
                                       CommandLine& given) {
  const std::string name(o.name);
  switch (o.takes) {
    case Takes::Nothing:
      field<bool>(given, o.target) = true;
      return {};
    case Takes::Text:
      field<std::optional<std::string>>(given, o.target) = value;
      return {};
    case Takes::TextEach:
      field<std::vector<std::string>>(given, o.target).push_back(value);
      return {};
    case Takes::CircleKey:
      field<std::vector<CircleKeyGiven>>(given, o.target).push_back({.file = value, .key_id = {}});
      return {};
    case Takes::IdOfCircle: {
      auto& circles = field<std::vector<CircleKeyGiven>>(given, o.target);
      // The id goes to the last circle key read so far, so the key has to come first on the
      // command line.
      if (circles.empty()) {
        return std::unexpected(name + " goes after the --circle-key it names an id for");
      }
      // Rows of this type are repeatable, so parse_options() lets a second id through and it is
      // caught here: "--circle-key a --key-id 1 --key-id 2" is refused, while a second
      // --circle-key before the second id makes it valid.
      if (circles.back().key_id) {
        return std::unexpected(std::string("--circle-key ")
                                   .append(printable(circles.back().file))
                                   .append(" has two ")
                                   .append(name)
                                   .append("; it answers to one"));
      }
      const auto id = core::keys::key_id_from_text(value);
      if (!id) return std::unexpected(key_id_refusal(value));
      circles.back().key_id = *id;
      return {};
    }
    case Takes::KeyId: {
      const auto id = core::keys::key_id_from_text(value);
      if (!id) return std::unexpected(key_id_refusal(value));
      field<std::optional<std::uint32_t>>(given, o.target) = *id;
      return {};
    }
    case Takes::Counter:
    case Takes::Frames: {
      // The 32-bit limit is what makes the narrowing cast below lossless. Both types refuse an
      // unreadable value, so *v is set by then; they differ only at 0, which a counter may be and
      // a frame count may not.
      const auto v = parse_unsigned(value, std::numeric_limits<std::uint32_t>::max());
      if (o.takes == Takes::Counter && !v) {
        return std::unexpected(name + " must be an unsigned 32-bit number");
      }
      if (o.takes == Takes::Frames && (!v || *v == 0)) {
        return std::unexpected(name + " must be a whole number of frames, at least 1");
      }
      field<std::optional<std::uint32_t>>(given, o.target) = static_cast<std::uint32_t>(*v);
      return {};
    }
    case Takes::UnixTime: {
      const auto v = parse_unsigned(value, std::numeric_limits<std::uint64_t>::max());
      if (!v) return std::unexpected(name + " must be a Unix time in seconds");
      field<std::optional<std::uint64_t>>(given, o.target) = static_cast<std::uint64_t>(*v);
      return {};
    }
    case Takes::Seconds: {
      const auto v = parse_decimal(value);
      if (!v) {
        return std::unexpected(name + " takes a decimal number of seconds (such as 0.5), not " +
                               printable(value));
      }
      // parse_decimal() lets no sign through, so this is about zero in any spelling, such as 0,
      // 0.0 or 0e5. Takes::Time below has no such check, as 0 is a valid position.
      if (!(*v > 0)) return std::unexpected(name + " must be more than 0");
      field<std::optional<SecondsGiven>>(given, o.target) = SecondsGiven{value, *v};
      return {};
    }
    case Takes::Time: {
      const auto v = parse_time(value);
      if (!v) return std::unexpected(time_refusal(o.name, value));
      field<std::optional<SecondsGiven>>(given, o.target) = SecondsGiven{value, *v};
      return {};
    }
    case Takes::Threads: {
      constexpr unsigned kMaxJobs = 1024;
      const auto v = parse_unsigned(value, kMaxJobs);
      if (!v || *v == 0) return std::unexpected(name + " takes a number of threads, 1 to 1024");
      field<std::optional<std::uint32_t>>(given, o.target) = static_cast<std::uint32_t>(*v);
      return {};
    }
  }
  // The switch has no default, so a compiler can warn when a new Takes value lacks a case; only a
  // value outside the enum gets here.
  throw std::logic_error("an option row of no type");
}

}  // namespace

std::expected<CommandLine, std::string> parse_options(const std::vector<std::string>& argv,
                                                      std::span<const OptionRow> rows) {
  CommandLine out;
  std::vector<bool> given(rows.size(), false);
  bool only_positional = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // A lone "-" is shorter than two characters and so counts as an operand, as does an empty
    // word.
    if (only_positional || arg.size() < 2 || arg[0] != '-') {
      out.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positional = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Only the first '=' splits, so a value may contain more of them. A short option is never
    // split: "-o=x" is looked up whole.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const auto row = std::ranges::find(rows, name, &OptionRow::name);
    if (row == rows.end()) return std::unexpected("unknown option " + printable(name));
    const auto at = static_cast<std::size_t>(row - rows.begin());
    if (row->value.empty()) {
      // "--force=" is refused too, since an empty value after '=' still counts as given.
      if (value) return std::unexpected(name + " takes no value");
      // Flags skip the repetition check below: giving one twice just sets true again.
      given[at] = true;
      (void)store(*row, "", out);
      continue;
    }
    // A value of its own only after '=': the next word is never taken for it.
    if (!value && optional_value(*row)) value = "";
    if (!value) {
      if (i + 1 >= argv.size()) return std::unexpected(name + " needs a value");
      // The next word is taken whatever it looks like, even "--" or one that starts with '-', and
      // the loop then steps past it.
      value = argv[++i];
    }
    if (!row->repeatable && given[at]) return std::unexpected(name + " may be given only once");
    given[at] = true;
    if (auto stored = store(*row, *value, out); !stored) return std::unexpected(stored.error());
  }
  return out;
}

std::optional<unsigned long long> parse_unsigned(const std::string& text, unsigned long long max) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Leading zeros count towards
  // that length.
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // strtoull sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number. 18446744073709551616 passes the length check and is caught this way.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return std::nullopt;
  return v;
}

std::optional<double> parse_decimal(const std::string& text) {
  // Gives the index just past the run of digits starting at `at`, or `at` itself when there is
  // none.
  const auto digits = [&text](std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  std::size_t at = digits(0);
  bool any = at > 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t end = digits(at + 1);
    // Digits on either side of the point are enough: "2." and ".5" pass, "." does not.
    any = any || end > at + 1;
    at = end;
  }
  if (any && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exp = at + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    const std::size_t end = digits(exp);
    // One past the size can never equal the size, so the check below fails: "1e" ends at 3 against
    // a size of 2.
    at = end > exp ? end : text.size() + 1;  // an exponent without digits is no number
  }
  // This check has to precede strtod, which by itself would also take leading spaces, signs, hex,
  // "inf" and "nan", and stop quietly at trailing text.
  if (!any || at != text.size()) return std::nullopt;
  // What is left is a plain decimal number, which strtod reads alike in every locale the tool
  // runs in ("C": the tool never calls setlocale).
  return std::strtod(text.c_str(), nullptr);
}

std::optional<double> parse_time(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1) {
    parts.push_back(text.substr(from, colon - from));
  }
  parts.push_back(text.substr(from));
  // At most hours, minutes and seconds. An empty part, as in ":30" or "1:", is refused by the
  // number parsers below.
  if (parts.size() > 3) return std::nullopt;
  double seconds = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto whole = parse_unsigned(parts[i], 1'000'000);
    if (!whole) return std::nullopt;
    // Each step moves what was read up by a factor of 60: "1:02:03.250" goes 1, then 62, then 62 *
    // 60 + 3.25 = 3723.25.
    seconds = seconds * 60 + static_cast<double>(*whole);
  }
  const auto last = parse_decimal(parts.back());
  // Seconds stay below 60 only after a colon: "1:75" is refused, while "75" alone is a plain count
  // of seconds.
  if (!last || (parts.size() > 1 && *last >= 60)) return std::nullopt;
  seconds = seconds * 60 + *last;
  if (parts.size() == 1) seconds = *last;
  return seconds;
}

std::string key_id_refusal(const std::string& text) { return core::policy::key_id_refusal(text); }

std::string time_refusal(std::string_view name, const std::string& text) {
  return std::string(name).append(" takes a time as orsena prints it (1:02.500) or seconds "
                                  "(62.5), not ") +
         printable(text);
}

unsigned jobs_of(const CommandLine& given) {
  if (given.jobs) return *given.jobs;
  // hardware_concurrency() may return 0 when the count is unknown; the result is at least 1 either
  // way, as store() refuses a --jobs of 0.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orsena::cli
