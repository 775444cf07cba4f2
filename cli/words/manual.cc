#include "words/manual.h"

#include <algorithm>

#include "words/help.h"

namespace orsena::cli {
namespace {

// `text` as roff prints it: a backslash is its escape character, and a hyphen-minus must be
// asked for, or it may print as a hyphen, which a reader cannot paste as an option.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// One line of roff text: a line that starts with a dot or a quote would be read as a request.
std::string text_line(std::string_view text) {
  const bool request = !text.empty() && (text.front() == '.' || text.front() == '\'');
  return (request ? "\\&" : "") + escaped(text) + "\n";
}

// Paragraphs (separated by empty lines) as roff text, one sentence a line: roff takes a line that
// ends a sentence as its end, and sets the space after it.
std::string paragraphs(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at, 2) == "\n\n") {
      out += ".PP\n";
      at += 2;
      continue;
    }
    const std::size_t stop = std::min(text.find(". ", at), text.find("\n\n", at));
    const std::size_t end = stop == std::string_view::npos ? text.size()
                            : text[stop] == '.'            ? stop + 1
                                                           : stop;
    out += text_line(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return out;
}

// A synopsis as roff text: literal words in bold, the words that stand for something (those
// with a capital, FILE, IN.wav) in italics, the brackets, bars and ellipses as they are, and no
// line break inside a bracketed group.
std::string synopsis_line(std::string_view synopsis) {
  constexpr std::string_view kPunctuation = " []()|";
  std::string out = "\\fBorsena\\fR";
  if (!synopsis.empty()) out += ' ';
  int depth = 0;
  for (std::size_t at = 0; at < synopsis.size();) {
    const std::size_t end = std::min(synopsis.find_first_of(kPunctuation, at), synopsis.size());
    if (end == at) {
      const char c = synopsis[at++];
      depth += c == '[' || c == '(' ? 1 : c == ']' || c == ')' ? -1 : 0;
      // A line breaks only between groups, as in the help.
      out += c == ' ' && depth > 0 ? "\\ " : std::string(1, c);
      continue;
    }
    std::string_view word = synopsis.substr(at, end - at);
    const bool ellipsis = word.size() > 3 && word.ends_with("...");
    if (ellipsis) word.remove_suffix(3);
    const bool placeholder = word.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != word.npos;
    out += (placeholder ? "\\fI" : "\\fB") + escaped(word) + "\\fR";
    if (ellipsis) out += "...";
    at = end;
  }
  return out + "\n";
}

std::string option_tag(const OptionRow& o) {
  std::string out = "\\fB" + escaped(o.name) + "\\fR";
  if (!o.value.empty()) out += (optional_value(o) ? "\\fI" : " \\fI") + escaped(o.value) + "\\fR";
  if (o.repeatable) out += " (may be repeated)";
  return out + "\n";
}

// The words, separated by spaces, as a quoted bash word.
template <class Range, class Word>
std::string word_list(const Range& items, Word word) {
  std::string out;
  for (const auto& item : items) {
    const std::string_view w = word(item);
    if (w.empty()) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  return '"' + out + '"';
}

// An option whose value is a file name: FILE, or a name ending in _FILE.
bool takes_file(const OptionRow& o) {
  return o.value == "FILE" || o.value.ends_with("_FILE");
}

}  // namespace

std::string manual_page(std::string_view version, const ToolDoc& tool,
                        std::span<const CommandDoc> commands) {
  std::string out = ".TH ORSENA 1 \"\" \"orsena " + std::string(version) + "\" \"User Commands\"\n";
  out += ".SH NAME\norsena \\- " + escaped(tool.purpose) + "\n";
  // The synopsis is set ragged and unhyphenated: a name cut in two cannot be typed.
  out += ".SH SYNOPSIS\n.nh\n.ad l\n";
  for (const CommandDoc& c : commands) out += synopsis_line(c.synopsis) + ".br\n";
  out += synopsis_line("help [COMMAND]") + ".br\n";
  out += synopsis_line("(--version | --help)");
  out += ".ad\n.hy\n";
  out += ".SH DESCRIPTION\n";
  out += paragraphs(tool.description);
  out += paragraphs(tool.manual_description);
  out += ".SH COMMANDS\n";
  for (const CommandDoc& c : commands) {
    out += ".SS " + escaped(c.name) + "\n";
    out += paragraphs(c.description);
    for (const OptionRow& o : c.options) out += ".TP\n" + option_tag(o) + paragraphs(o.text);
  }
  for (const ManualSection& section : tool.manual_sections) {
    out += ".SH " + escaped(section.title) + "\n" + paragraphs(section.text);
  }
  out += ".SH SIZES\n" + paragraphs(size_limits());
  out += ".SH EXIT STATUS\n" + paragraphs(tool.exit_status);
  out += ".SH EXAMPLES\n.nf\n";
  for (const CommandDoc& c : commands) {
    for (std::size_t at = 0; at < c.examples.size();) {
      const std::size_t end = std::min(c.examples.find('\n', at), c.examples.size());
      out += text_line(c.examples.substr(at, end - at));
      at = end + 1;
    }
  }
  return out + ".fi\n";
}

std::string bash_completion(std::span<const CommandDoc> commands) {
  const std::string names = word_list(commands, [](const CommandDoc& c) { return c.name; });
  std::string cases;
  for (const CommandDoc& c : commands) {
    const char* operands = c.operands == Operands::Files        ? "files"
                           : c.operands == Operands::Recordings ? "recordings"
                                                                : "none";
    cases += "    " + std::string(c.name) + ")\n";
    cases += "      opts=" + word_list(c.options, [](const OptionRow& o) { return o.name; }) + "\n";
    cases += "      file_opts=" + word_list(c.options, [](const OptionRow& o) {
               return takes_file(o) ? o.name : std::string_view();
             }) + "\n";
    cases += "      value_opts=" + word_list(c.options, [](const OptionRow& o) {
               return !o.value.empty() && !takes_file(o) && !optional_value(o) ? o.name
                                                                                : std::string_view();
             }) + "\n";
    cases += "      operands=" + std::string(operands) + "\n";
    cases += "      subcommands=\"" + std::string(c.subcommands) + "\"\n      ;;\n";
  }
  return "# bash completion for orsena(1), made from the tool's command table: commands, each\n"
         "# command's subcommands and options, and file names where a file is expected (recordings\n"
         "# end in .wav; key files and folders may be named anything).\n"
         "\n"
         "_orsena() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  local prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  local commands=" +
         names +
         "\n"
         "  COMPREPLY=()\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$commands help --help --version\" -- "
         "\"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  local opts file_opts value_opts operands subcommands\n"
         "  case ${COMP_WORDS[1]} in\n" +
         cases +
         "    help)\n"
         "      [ \"$COMP_CWORD\" -eq 2 ] && mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- "
         "\"$cur\")\n"
         "      return\n"
         "      ;;\n"
         "    *) return ;;\n"
         "  esac\n"
         "  if [[ \" $file_opts \" == *\" $prev \"* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  [[ \" $value_opts \" == *\" $prev \"* ]] && return  # a value of one's own\n"
         "  # A command with subcommands takes one of them first: until one is given, offer them.\n"
         "  local word given=\n"
         "  for word in \"${COMP_WORDS[@]:2:COMP_CWORD-2}\"; do\n"
         "    [[ \" $subcommands \" == *\" $word \"* ]] && given=1\n"
         "  done\n"
         "  if [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$opts --help\" -- \"$cur\")\n"
         "  elif [ -n \"$subcommands\" ] && [ -z \"$given\" ]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$subcommands\" -- \"$cur\")\n"
         "  elif [ \"$operands\" = files ]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "  elif [ \"$operands\" = recordings ]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -f -X '!*.[wW][aA][vV]' -- \"$cur\"; compgen -d -- "
         "\"$cur\")\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _orsena orsena\n";
}

}  // namespace orsena::cli
