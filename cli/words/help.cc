#include "words/help.h"

#include <algorithm>
#include <cstdio>

#include "exit.h"
#include "input_limits.h"
#include "words/messages.h"

namespace orsena::cli {
namespace {

constexpr std::size_t kWidth = 79;
// Stands for a space that wrap() must not break at.
constexpr char kHeldSpace = '\x01';

// `text` as lines of at most kWidth columns, broken between words, each behind `indent` spaces
// but the first, which starts at `first` columns.
std::string wrap(std::string_view text, std::size_t indent, std::size_t first) {
  std::string out;
  std::string line;
  std::size_t margin = first;
  auto flush = [&] {
    if (!line.empty()) {
      out.append(margin, ' ');
      out += line;
      out += '\n';
    }
    line.clear();
    margin = indent;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    if (!line.empty() && margin + line.size() + 1 + word.size() > kWidth) flush();
    if (!word.empty()) {
      if (!line.empty()) line += ' ';
      line += word;
    }
    at = end + 1;
  }
  flush();
  return out;
}

std::string wrap(std::string_view text, std::size_t indent) {
  return wrap(text, indent, indent);
}

}  // namespace

std::string overview_help(const ToolDoc& tool, std::span<const CommandDoc> commands) {
  std::string out = "usage: orsena COMMAND [OPTION]... [FILE]...\n\n";
  out += wrap(tool.description, 0);
  out += "\ncommands:\n";
  for (const CommandDoc& c : commands) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-9s", std::string(c.name).c_str());
    out += head + std::string(c.summary) + "\n";
  }
  out +=
      "  help     show the help of a command: orsena help COMMAND, or orsena COMMAND --help\n"
      "\n"
      "  --version  show the tool's version and the library's contract version\n"
      "  -h, --help show this help\n"
      "\n";
  out += wrap(tool.exit_status, 0);
  out += "\n";
  out += wrap(size_limits(), 0);
  return out;
}

std::string size_limits() {
  return "A WAV file holds at most 4 GiB. Inputs that are not regular files (pipes, devices) are "
         "read up to " +
         std::to_string(kMaxStreamedBytes >> 20) + " MiB.";
}

std::string command_help(const CommandDoc& c) {
  // Continued lines of the synopsis stand under its first word after "orsena", and break only
  // between bracketed groups: spaces inside brackets are held together while wrapping.
  std::string synopsis(c.synopsis);
  int depth = 0;
  for (char& ch : synopsis) {
    depth += ch == '[' || ch == '(' ? 1 : ch == ']' || ch == ')' ? -1 : 0;
    if (ch == ' ' && depth > 0) ch = kHeldSpace;
  }
  std::string out = wrap(std::string("usage: orsena ").append(synopsis), 14, 0);
  out += '\n';
  std::ranges::replace(out, kHeldSpace, ' ');
  out += wrap(c.description, 0);
  out += "\noptions:\n";
  for (const OptionRow& o : c.options) {
    // Appended piece by piece: GCC 12 at -O3 misreads `"literal" + std::string` as copies
    // that overlap.
    out.append("  ").append(o.name);
    if (!o.value.empty()) out.append(optional_value(o) ? "" : " ").append(o.value);
    if (o.repeatable) out += " (may be repeated)";
    out.append("\n").append(wrap(o.text, 6));
  }
  out.append("  -h, --help\n").append(wrap("Show this help.", 6));
  out += "\nexamples:\n";
  for (std::size_t at = 0; at < c.examples.size();) {
    const std::size_t end = std::min(c.examples.find('\n', at), c.examples.size());
    out.append("  ").append(c.examples.substr(at, end - at)).append("\n");
    at = end + 1;
  }
  return out;
}

bool wants_help(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int usage_error(std::string_view command, const std::string& cause) {
  complain(std::string(command), cause);
  std::fprintf(stderr, "try 'orsena %s --help'\n", std::string(command).c_str());
  return kUsageOrFileError;
}

}  // namespace orsena::cli
