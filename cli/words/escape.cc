/*
 * Renders names for display and as single shell words; a name that printable() changes is written
 * with those escapes inside $'...'.
 */
#include "words/escape.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "text/utf8.h"

namespace orsena::cli {

using core::text::decode_utf8;
using core::text::is_control;

std::string printable(const std::string& name) {
  return core::text::printable(name);
}

std::string shell_word(const std::string& name) {
  // A leading '-' would read as an option.
  const std::string word = name.starts_with('-') ? "./" + name : name;
  // An empty name is not bare and becomes ''. The '\0' test is needed because strchr also finds
  // the terminator.
  const bool bare = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::strchr("%+,-./:=@_", c) != nullptr);
  });
  if (bare) return word;
  const std::string shown = printable(word);
  const bool escaped = shown != word;
  std::string out = escaped ? "$'" : "'";
  for (char c : escaped ? shown : word) {
    // Plain quotes must be closed around a quote, so it's becomes 'it'\''s', while $'...' takes \'
    // directly.
    if (c == '\'') {
      out += escaped ? "\\'" : "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace orsena::cli
