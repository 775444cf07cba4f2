/*
 * Loads JSON test data and decodes the hex text in it; an unreadable file, malformed JSON or bad
 * hex throws, so a damaged vector never reaches a comparison as wrong bytes.
 */
#include "vectors.h"

#include "support/read_file.h"

namespace orsena::core::crypto::test {

nlohmann::json load_vectors(std::string_view relative_path) {
  const std::string path = std::string(ORSENA_TEST_DATA_DIR) + "/" + std::string(relative_path);
  const auto text = orsena::test::read_file<std::string>(path);
  if (!text) throw std::runtime_error("cannot read " + path);
  return nlohmann::json::parse(*text);
}

namespace {
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument(std::string("not a hex digit: ") + c);
}
}  // namespace

std::vector<std::uint8_t> unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd-length hex");
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167. The even length checked
    // above keeps hex[i + 1] in range.
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return out;
}

}  // namespace orsena::core::crypto::test
