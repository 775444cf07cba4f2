// PKCS#11 URIs as --pkcs11 takes them: the attributes a token and a key are found by, percent
// escapes, and the refusals, each one line.

#include "keepers/pkcs11_uri.h"

#include <gtest/gtest.h>

#include <string>

namespace orsena::cli {
namespace {

// Parses one accepted URI and reads it back, path() giving the attributes before the '?' and
// query() those after it, then two short URIs that need only be accepted. A table of refused URIs
// follows, each checked for a phrase of its message and for having no line break.
TEST(Pkcs11Uri, ReadsTheAttributesAndRefusesWhatCannotBeUsed) {
  auto uri = parse_pkcs11_uri(
      "PKCS11:token=My%20token;object=speaker;id=%01%ab?module-path=/usr/lib/m.so&x-other=1");
  ASSERT_TRUE(uri.has_value()) << uri.error();
  EXPECT_EQ(uri->path("token"), "My token");
  EXPECT_EQ(uri->path("object"), "speaker");
  // The escapes %01%ab come back as the two raw bytes 0x01 and 0xab, not as text.
  EXPECT_EQ(uri->path("id"), std::string("\x01\xab"));
  EXPECT_EQ(uri->query("module-path"), "/usr/lib/m.so");
  // An attribute the URI does not give is an empty optional, not an empty string.
  EXPECT_FALSE(uri->path("serial").has_value());
  EXPECT_TRUE(parse_pkcs11_uri("pkcs11:").has_value());
  EXPECT_TRUE(parse_pkcs11_uri("pkcs11:type=private;x-vendor=1").has_value());

  struct Case {
    const char* uri;
    const char* refusal;
  };
  const Case refused[] = {
      {"token=alice", "takes a PKCS#11 URI"},
      {"pkcs11:token", "where it takes name=value"},
      {"pkcs11:token=a;;object=b", "where it takes name=value"},
      {"pkcs11:object=a%2", "a % that is not followed by two hex digits"},
      {"pkcs11:object=a%zz", "a % that is not followed by two hex digits"},
      {"pkcs11:object=a;object=b", "gives object twice"},
      {"pkcs11:library-description=x", "does not find tokens by"},
      {"pkcs11:type=cert", "a seal is made with a key"},
      {"pkcs11:token=a?pin-value=1234", "a PIN is never given on the command line"},
      {"pkcs11:token=a?pin-source=file:/pin", "a PIN is never given on the command line"},
      {"pkcs11:token=a?module-name=softhsm2", "loads a module by its path"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.uri);
    auto got = parse_pkcs11_uri(c.uri);
    // An ASSERT, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().find(c.refusal), std::string::npos) << got.error();
    EXPECT_EQ(got.error().find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace orsena::cli
