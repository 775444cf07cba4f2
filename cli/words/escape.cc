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

std::string json_string(const std::string& text) {
  std::string out = "\"";
  const std::string_view all(text);
  for (std::size_t i = 0; i < all.size();) {
    auto [cp, len] = decode_utf8(all.substr(i));
    char buf[8];
    if (len == 0) {
      // A byte that starts no UTF-8 sequence: the lone surrogate that stands for it in Python's
      // "surrogateescape", so that a reader can get the very bytes of a file name back.
      std::snprintf(buf, sizeof buf, "\\udc%02x", static_cast<unsigned char>(all[i]));
      out += buf;
      i += 1;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (cp < 0x20) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(all.substr(i, len));
        }
    }
    i += len;
  }
  return out + "\"";
}

std::string shell_word(const std::string& name) {
  // A leading '-' would read as an option.
  const std::string word = name.starts_with('-') ? "./" + name : name;
  const bool bare = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::strchr("%+,-./:=@_", c) != nullptr);
  });
  if (bare) return word;
  const std::string shown = printable(word);
  const bool escaped = shown != word;
  std::string out = escaped ? "$'" : "'";
  for (char c : escaped ? shown : word) {
    if (c == '\'') {
      out += escaped ? "\\'" : "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace orsena::cli
