#include "text/escape.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace orsena::cli {

namespace {

// The code point of the well-formed UTF-8 sequence at the start of `s` and its length, or a
// length of 0 when `s` does not start with one.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s) {
  const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead > 0xF4 || len > s.size()) return {0, 0};
  char32_t cp = lead & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

// Characters that would let a name end the line or take over the terminal (C0, DEL, C1, the
// line and paragraph separators), show its text in another order than it is stored (the
// bidirectional marks, embeddings, overrides and isolates), or hide in it unseen (the soft
// hyphen, the zero-width spaces and joiners, the invisible operators, the byte order mark), so
// that "memo\u200b.wav" cannot pass for "memo.wav".
bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

}  // namespace

std::string printable(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  const std::string_view all(name);
  for (std::size_t i = 0; i < all.size();) {
    auto [cp, len] = decode_utf8(all.substr(i));
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n' || cp == '\t' || cp == '\r') {
      out += cp == '\n' ? "\\n" : cp == '\t' ? "\\t" : "\\r";
    } else if (len > 0 && !is_control(cp)) {
      out.append(all.substr(i, len));
    } else {
      // Each byte of the sequence, or the one byte that starts none.
      len = std::max<std::size_t>(len, 1);
      // Escaped by byte and not by code point: U+0085 is stored as C2 85 and comes out as
      // \xc2\x85, which $'...' turns back into the same two bytes.
      for (std::size_t k = 0; k < len; ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(all[i + k]));
        out += buf;
      }
    }
    i += len;
  }
  return out;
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
  // An empty word is not bare and ends up as ''. The test for '\0' is needed because strchr also
  // finds the terminator of its list.
  const bool bare = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::strchr("%+,-./:=@_", c) != nullptr);
  });
  if (bare) return word;
  const std::string shown = printable(word);
  // A backslash alone is enough to differ, and its doubled form is read back as one inside $'...'.
  const bool escaped = shown != word;
  std::string out = escaped ? "$'" : "'";
  for (char c : escaped ? shown : word) {
    if (c == '\'') {
      // Plain single quotes know no escape, so the quote is closed, written escaped and opened
      // again: it's becomes 'it'\''s'.
      out += escaped ? "\\'" : "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace orsena::cli
