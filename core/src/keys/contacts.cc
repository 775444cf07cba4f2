/*
 * Turns one line of text into a checked contact, and a contact back into a line.
 * parse_contact_line() splits the line into fields, checks the name, lets the second field decide
 * how the third is read, and takes the options last, since the kind decides which are allowed. The
 * first failure ends the parse with its code. contact_line() goes the other way and checks
 * nothing, so its entry must already keep the rules that parsing enforces, or the line will not
 * read back.
 */
#include "keys/contacts.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "keys/texts.h"
#include "text/utf8.h"

namespace orsena::core::keys {
namespace {

// Copies `found`, so the error stays valid after the line it came from is gone.
ContactError error(ContactErrorCode code, std::string_view found = {}) {
  return ContactError{.code = code, .found = std::string(found)};
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The fields of a line: words between spaces or tabs, or text in double quotes.
std::expected<std::vector<std::string_view>, ContactError> split_fields(std::string_view line) {
  // The fields are views into `line` and last only as long as its text; parse_contact_line()
  // copies what it keeps.
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < line.size();) {
    if (is_space(line[at])) {
      ++at;
      continue;
    }
    if (line[at] == '"') {
      // There is no escape: the next double quote closes the field. For `"Ann B" circle`, at is 0
      // and end is 6, so the field is the 5 characters from 1, and reading goes on at 7. A pair of
      // quotes with nothing between gives an empty field.
      const auto end = line.find('"', at + 1);
      if (end == std::string_view::npos) return std::unexpected(error(ContactErrorCode::OpenQuote));
      // Without this, `"a"b` would pass as two fields, a and b.
      if (end + 1 < line.size() && !is_space(line[end + 1])) {
        return std::unexpected(error(ContactErrorCode::TextAfterQuote));
      }
      out.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    // A double quote inside a bare word is kept as part of it.
    std::size_t end = at;
    while (end < line.size() && !is_space(line[end])) ++end;
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// The comma-separated options of `c`, into it.
std::expected<void, ContactError> read_options(std::string_view options, ContactEntry& c) {
  // `<=` lets an empty option be seen and refused: in "strict," the second pass starts at 7, the
  // size. After the last option, at is size + 1, which ends the loop.
  for (std::size_t at = 0; at <= options.size();) {
    const std::size_t end = std::min(options.find(',', at), options.size());
    const std::string_view option = options.substr(at, end - at);
    at = end + 1;
    if (option == "always-seals") {
      c.always_seals = true;
    } else if (option == "strict") {
      c.strict = true;
    } else if (option.starts_with("key-id=") && c.kind == KeyKind::CircleKey) {
      const auto id = key_id_from_text(option.substr(7));
      if (!id) return std::unexpected(error(ContactErrorCode::BadKeyId, option.substr(7)));
      c.key_id = *id;
    } else {
      ContactError e = error(ContactErrorCode::UnknownOption, option);
      e.kind = c.kind;
      return std::unexpected(std::move(e));
    }
  }
  return {};
}

// A field as a line writes it: in quotes when it holds a space or could read as a comment.
std::string field(std::string_view text) {
  // An empty field without quotes would vanish when the line is split, and a leading # on the
  // first field would make the whole line a comment.
  const bool quoted = text.empty() || text.starts_with('#') ||
                      text.find_first_of(" \t") != std::string_view::npos;
  if (!quoted) return std::string(text);
  // Appended rather than `"\"" + std::string(text)`, which GCC 12 at -O3 takes for an
  // overlapping copy (-Wrestrict).
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace

std::string_view message(ContactErrorCode code) noexcept {
  return text::lookup<ContactErrorCode>(kContactErrorMessages, code, "not a contact");
}

std::string_view contact_options(KeyKind kind) noexcept {
  return kind == KeyKind::CircleKey ? "always-seals, strict, key-id=ID" : "always-seals, strict";
}

std::expected<void, ContactError> check_contact_name(std::string_view name) {
  if (name.empty()) return std::unexpected(error(ContactErrorCode::NoName));
  if (name.size() > kContactNameMostBytes) return std::unexpected(error(ContactErrorCode::LongName));
  // The reports name a contact as it is written, so it must show as itself.
  if (!text::shows_as_itself(name) || name.find('"') != std::string_view::npos) {
    return std::unexpected(error(ContactErrorCode::HiddenInName, name));
  }
  if (name.starts_with('#') || name.starts_with('-')) {
    return std::unexpected(error(ContactErrorCode::NameStart, name));
  }
  return {};
}

std::expected<std::optional<ContactEntry>, ContactError> parse_contact_line(
    std::string_view line) {
  // Tested before the split, so a comment may hold an unclosed quote.
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '#') return std::nullopt;
  auto fields = split_fields(line);
  if (!fields) return std::unexpected(std::move(fields.error()));
  // A name with a space but no quotes can still pass this count: `Ann B speaker KEY` has four
  // fields, and is refused below because B is no kind.
  if (fields->size() < 3 || fields->size() > 4) {
    return std::unexpected(error(ContactErrorCode::FieldCount));
  }
  ContactEntry c;
  c.name = (*fields)[0];
  if (auto ok = check_contact_name(c.name); !ok) return std::unexpected(std::move(ok.error()));
  const std::string_view kind = (*fields)[1];
  const std::string_view key = (*fields)[2];
  if (kind == "speaker") {
    c.kind = KeyKind::SpeakerPublicKey;
    const auto hex = hex_key(key);
    if (!hex) return std::unexpected(error(ContactErrorCode::BadPublicKey, key));
    c.public_key = *hex;
  } else if (kind == "circle") {
    c.kind = KeyKind::CircleKey;
    if (key.empty()) return std::unexpected(error(ContactErrorCode::NoKeyFile));
    // A field holds no double quote, which written back in quotes would not read again, and no
    // control character: a carriage return at its end would not survive the file's line ends.
    if (std::ranges::any_of(key, [](char ch) {
          // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20,
          // refusing any UTF-8 path.
          const auto b = static_cast<unsigned char>(ch);
          return ch == '"' || b < 0x20 || b == 0x7f;
        })) {
      return std::unexpected(error(ContactErrorCode::BadKeyFile, key));
    }
    c.key_file = key;
  } else {
    return std::unexpected(error(ContactErrorCode::UnknownKind, kind));
  }
  if (fields->size() == 4) {
    if (auto ok = read_options((*fields)[3], c); !ok) return std::unexpected(std::move(ok.error()));
  }
  // Checked once all options are read, so strict may come before always-seals.
  if (c.strict && !c.always_seals) return std::unexpected(error(ContactErrorCode::StrictAlone));
  return c;
}

std::string contact_line(const ContactEntry& c) {
  std::string out = field(c.name);
  if (c.kind == KeyKind::CircleKey) {
    out += " circle " + field(c.key_file);
  } else {
    // One more than the digits, for the terminating NUL that sodium_bin2hex writes and pop_back()
    // removes.
    std::string hex(2 * c.public_key.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), c.public_key.data(), c.public_key.size());
    hex.pop_back();
    out += " speaker " + hex;
  }
  std::string options;
  const auto add = [&options](std::string_view o) {
    if (!options.empty()) options += ',';
    options += o;
  };
  if (c.always_seals) add("always-seals");
  if (c.strict) add("strict");
  if (c.key_id) {
    char id[24];
    // An id of 255 becomes key-id=0x000000ff, 17 characters and a NUL, which fits `id`.
    std::snprintf(id, sizeof id, "key-id=0x%08x", *c.key_id);
    add(id);
  }
  // With no options the field is left out, as read_options() refuses an empty one.
  return options.empty() ? out : out + " " + options;
}

}  // namespace orsena::core::keys
