/*
 * Goes through text one UTF-8 sequence at a time, either to judge it or to write it escaped. The
 * loops decode at the current offset and advance by the length they get back. A length of 0 marks
 * a byte that starts no sequence, so a loop must then stop or step one byte itself, or it would
 * never end. The check and the display escaping share one rule for hidden characters, while the
 * JSON form escapes by a narrower one.
 */
#include "text/utf8.h"

#include <algorithm>
#include <cstdio>

namespace orsena::core::text {

// `s` must not be empty, since the lead byte is read before any length check; the loops here call
// it only while bytes remain.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s) noexcept {
  const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead > 0xF4 || len > s.size()) return {0, 0};
  // Keeps the lead's payload bits: for E2 80 8B, len is 3, the mask 0x0F leaves 2, and the loop
  // builds 0x200B.
  char32_t cp = lead & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  // Least code point per length, which refuses overlong forms: C1 9C would decode to 0x5C, a
  // backslash, but is below 0x80.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

bool is_control(char32_t cp) noexcept {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool shows_as_itself(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = decode_utf8(text.substr(i));
    if (len == 0 || cp == '\\' || is_control(cp)) return false;
    i += len;
  }
  return true;
}

std::string printable(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const std::string_view all = name;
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
      for (std::size_t k = 0; k < len; ++k) {
        char buf[8];
        // U+200B comes out as \xe2\x80\x8b, one escape per byte.
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(all[i + k]));
        out += buf;
      }
    }
    i += len;
  }
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  const std::string_view all = text;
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

}  // namespace orsena::core::text
