// keys::read_key_file on arbitrary bytes. The first input byte chooses the kind asked for (its
// value modulo 3); the rest is the file. Invariants:
// - a refusal holds no byte of the file but a key id in the form key_id_text writes, so no
//   message made from it can show a part of a secret key; the line it names is one of the file's;
// - a file that reads is one of the forms: 32 raw bytes, 64 hex digits with a line end or none,
//   or the typed text that key_file_text writes (hex in either case, either line end);
// - the typed text written for the key read, and for the first 32 bytes of the file taken as a
//   key of each kind, reads back as the same kind and key.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "check.h"
#include "keys/key_file.h"

namespace {

using orsena::fuzz::check;
namespace keys = orsena::core::keys;
using keys::KeyKind;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void reads_back(KeyKind kind, std::span<const std::uint8_t, 32> key) {
  const std::string text = keys::key_file_text(kind, key);
  check(text.size() <= keys::kKeyFileMostBytes, "a written file fits what a reader reads");
  const auto again = keys::read_key_file(bytes_of(text), kind);
  check(again.has_value(), "a written key file reads");
  check(again->kind == kind && again->typed && std::ranges::equal(again->key.bytes(), key),
        "a written key file reads back as the same kind and key");
}

std::string lower_lf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr KeyKind kKinds[] = {KeyKind::SpeakerSeed, KeyKind::SpeakerPublicKey,
                                       KeyKind::CircleKey};
  const KeyKind want = kKinds[data[0] % 3];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());

  if (file.size() >= 32) {
    for (const KeyKind kind : kKinds) reads_back(kind, file.first<32>());
  }

  const auto read = keys::read_key_file(file, want);
  if (!read) {
    const keys::KeyFileError& e = read.error();
    const std::string_view id = e.named_id;
    check(id.empty() || (id.size() >= 14 && id.size() <= 23 && id.starts_with("0x") &&
                         text.find(id) != std::string_view::npos &&
                         std::ranges::all_of(id, [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x' ||
                                  c == ' ' || c == '(' || c == ')';
                         })),
          "a refusal holds no byte of the file but a key id in form");
    const auto lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
    check(e.line <= lines, "a refusal names a line of the file");
    return 0;
  }
  check(read->kind == want, "a key is of the kind asked for");
  const auto key = std::span<const std::uint8_t, 32>(read->key.bytes());
  if (read->typed) {
    check(lower_lf(text) == lower_lf(keys::key_file_text(want, key)) ||
              lower_lf(text) + "\n" == lower_lf(keys::key_file_text(want, key)),
          "a typed file that reads is the text keygen writes");
  } else if (file.size() == 32) {
    check(std::ranges::equal(file, key), "32 bytes are the key");
  } else {
    const auto hex = keys::hex_key(text.substr(0, 64));
    check(hex && std::ranges::equal(*hex, key) &&
              (text.size() == 64 || text.substr(64) == "\n" || text.substr(64) == "\r\n"),
          "an untyped file that reads is 64 hex digits and a line end or none");
  }
  reads_back(want, key);
  return 0;
}
