// keys::parse_contact_line on one line of a contacts file, as the tool's reader hands it over:
// the input up to its first line feed, without one carriage return before it. Invariants: a
// contact that parses is written by contact_line as one line that, read back the same way,
// gives the same contact; its name passes check_contact_name; a comment stays nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "keys/contacts.h"

namespace {

using orsena::fuzz::check;
namespace keys = orsena::core::keys;

// A line as the reader of the file gives it to the parser.
std::string_view as_read(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = as_read({reinterpret_cast<const char*>(data), size});
  const auto parsed = keys::parse_contact_line(line);
  if (!parsed || !parsed->has_value()) return 0;
  const keys::ContactEntry& c = **parsed;
  check(keys::check_contact_name(c.name).has_value(), "a contact's name is one");
  check(c.kind == keys::KeyKind::SpeakerPublicKey || c.kind == keys::KeyKind::CircleKey,
        "a contact is a speaker or a circle");
  check(!c.strict || c.always_seals, "strict only with always-seals");
  const std::string written = keys::contact_line(c);
  check(as_read(written) == written, "a contact is written as one line, as the reader reads it");
  const auto again = keys::parse_contact_line(written);
  check(again.has_value() && again->has_value() && **again == c,
        "a written contact reads back the same");
  return 0;
}
