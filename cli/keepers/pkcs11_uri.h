#pragma once
// PKCS#11 URIs (RFC 7512), as p11tool, pkcs11-tool and OpenSSH take them:
//
//   pkcs11:token=My%20token;object=speaker?module-path=/usr/lib/softhsm/libsofthsm2.so
//
// The path's attributes (separated by ';') say which token and which object; the query's (by
// '&') how to reach them. Values are percent-decoded. A PIN in the URI (pin-value, pin-source)
// is refused: a PIN is never an argument, where other users see it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orsena::cli {

struct Pkcs11Uri {
  std::string text;  // as given
  std::vector<std::pair<std::string, std::string>> path_attrs;   // decoded
  std::vector<std::pair<std::string, std::string>> query_attrs;  // decoded

  [[nodiscard]] std::optional<std::string> path(std::string_view name) const;
  [[nodiscard]] std::optional<std::string> query(std::string_view name) const;
};

// The URI's attributes, or in one line why it is none orsena can use: not pkcs11:, a bad
// percent escape, an attribute twice, one orsena does not match by, a type that is no key, a
// PIN in it.
[[nodiscard]] std::expected<Pkcs11Uri, std::string> parse_pkcs11_uri(std::string_view text);

}  // namespace orsena::cli
