/*
 * Turns the text of a PKCS#11 URI into two lists of name and value pairs, or into a one-line
 * reason for refusing it. The scheme is checked first, then the rest is cut at the first '?' and
 * each half goes through the same splitter with its own separator. The rules on which attributes
 * are taken run last, on values already decoded. The check for repeats while parsing and the
 * lookups on the finished result share one linear search by exact name.
 */
#include "keepers/pkcs11_uri.h"

#include <algorithm>

#include "words/escape.h"

namespace orsena::cli {
namespace {

// The path attributes a token and a key are found by. The others of RFC 7512 (the library's and
// the slot's descriptions) are refused rather than silently matching every token.
constexpr std::string_view kPathAttrs[] = {"token", "manufacturer", "model", "serial",
                                           "slot-id", "object", "id", "type"};

std::string shown(std::string_view text) { return printable(std::string(text)); }

// Returns a copy, and tells an absent attribute from an empty one: "token=" gives an empty string,
// no token at all gives nullopt.
std::optional<std::string> find(const std::vector<std::pair<std::string, std::string>>& attrs,
                                 std::string_view name) {
  const auto it = std::ranges::find(attrs, name, &std::pair<std::string, std::string>::first);
  if (it == attrs.end()) return std::nullopt;
  return it->second;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes percent escapes in one pass, so what an escape yields is not decoded again: "%2541"
// becomes "%41". For "%20" the digits 2 and 0 give 2 * 16 + 0 = 32, a space. A '+' stays a plus.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape cut short by the end counts as a bad digit instead of being read past: in "a%2"
    // the second digit would be at index 3 of 3.
    const int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own step skips the '%'.
    i += 2;
  }
  return out;
}

// "name=value" pieces of `part`, separated by `sep`, into `out`.
std::expected<void, std::string> attributes(std::string_view part, char sep,
                                            std::vector<std::pair<std::string, std::string>>& out,
                                            std::string_view uri) {
  while (!part.empty()) {
    // The last piece has no separator after it, so npos is cut down to the length. "a=1;b=2" gives
    // end 3 and drops 4 characters, then end 3 again and drops the 3 that are left. One trailing
    // separator is therefore accepted, while an empty piece between two is refused below.
    const auto end = std::min(part.find(sep), part.size());
    const std::string_view piece = part.substr(0, end);
    part.remove_prefix(std::min(end + 1, part.size()));
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return std::unexpected("the PKCS#11 URI " + shown(uri) + " has " +
                             shown(piece) + " where it takes name=value");
    }
    const std::string name(piece.substr(0, eq));
    // Decoded only after the splitting, so an escaped separator stays in its value: "object=a%3Bb"
    // gives "a;b". Only the first '=' divides, so later ones belong to the value.
    auto value = decoded(piece.substr(eq + 1));
    if (!value) {
      return std::unexpected("the PKCS#11 URI " + shown(uri) +
                             " has a % that is not followed by two hex digits, in " +
                             shown(piece));
    }
    // Looks only in the list being filled, so a name may stand once in the path and once in the
    // query.
    if (find(out, name)) {
      return std::unexpected("the PKCS#11 URI " + shown(uri) + " gives " + shown(name) +
                             " twice");
    }
    out.emplace_back(name, *std::move(value));
  }
  return {};
}

}  // namespace

std::optional<std::string> Pkcs11Uri::path(std::string_view name) const {
  return find(path_attrs, name);
}

std::optional<std::string> Pkcs11Uri::query(std::string_view name) const {
  return find(query_attrs, name);
}

std::expected<Pkcs11Uri, std::string> parse_pkcs11_uri(std::string_view text) {
  constexpr std::string_view kScheme = "pkcs11:";
  // The scheme is compared without regard to ASCII case. A text shorter than the scheme gives a
  // shorter copy, which cannot match, so the substr past the scheme below stays in range.
  std::string scheme(text.substr(0, kScheme.size()));
  std::ranges::transform(scheme, scheme.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (scheme != kScheme) {
    return std::unexpected("--pkcs11 takes a PKCS#11 URI (pkcs11:token=NAME;object=LABEL), not " +
                           shown(text));
  }
  Pkcs11Uri uri{.text = std::string(text), .path_attrs = {}, .query_attrs = {}};
  const std::string_view rest = text.substr(kScheme.size());
  const auto q = rest.find('?');
  if (auto p = attributes(rest.substr(0, q), ';', uri.path_attrs, text); !p) {
    return std::unexpected(p.error());
  }
  // Without this test a missing '?' would make q + 1 wrap round to 0, and the path would be read
  // again as the query.
  if (q != std::string_view::npos) {
    if (auto p = attributes(rest.substr(q + 1), '&', uri.query_attrs, text); !p) {
      return std::unexpected(p.error());
    }
  }
  for (const auto& [name, value] : uri.path_attrs) {
    if (name.starts_with("x-")) continue;  // a vendor's, which no standard token matches by
    if (std::ranges::find(kPathAttrs, name) == std::end(kPathAttrs)) {
      return std::unexpected("the PKCS#11 URI " + shown(text) + " names " + shown(name) +
                             ", which orsena does not find tokens by (it takes token, "
                             "manufacturer, model, serial, slot-id, object, id and type)");
    }
  }
  if (auto type = uri.path("type"); type && *type != "private" && *type != "public") {
    return std::unexpected("the PKCS#11 URI " + shown(text) + " names objects of type " +
                           shown(*type) + ", and a seal is made with a key (type=private)");
  }
  // Being present is enough, even with an empty value. This message does not quote the URI, which
  // may hold the PIN.
  if (uri.query("pin-value") || uri.query("pin-source")) {
    return std::unexpected(std::string(
        "a PIN is never given on the command line, where other users see it: leave pin-value "
        "and pin-source out of the URI, and give --pkcs11-pin-file FILE or type the PIN when "
        "asked"));
  }
  if (uri.query("module-name")) {
    return std::unexpected(std::string(
        "orsena loads a module by its path: give --pkcs11-module FILE or module-path= instead "
        "of module-name="));
  }
  return uri;
}

}  // namespace orsena::cli
