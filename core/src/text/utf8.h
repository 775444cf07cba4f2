#pragma once
// Which characters of a name may show as they are: the one rule behind the tool's escaping of
// names and the check of a contact's name, so that a name the core accepts shows as itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orsena::core::text {

// The code point of the well-formed UTF-8 sequence at the start of `s` and its length, or a
// length of 0 when `s` does not start with one.
[[nodiscard]] std::pair<char32_t, std::size_t> decode_utf8(std::string_view s) noexcept;

// Characters that would let a name end the line or take over the terminal (C0, DEL, C1, the
// line and paragraph separators), show its text in another order than it is stored (the
// bidirectional marks, embeddings, overrides and isolates), or hide in it unseen (the soft
// hyphen, the zero-width spaces and joiners, the invisible operators, the byte order mark), so
// that "memo\u200b.wav" cannot pass for "memo.wav".
[[nodiscard]] bool is_control(char32_t cp) noexcept;

// Whether `text` is well-formed UTF-8 without a backslash or a control character: what an
// escaping shows unchanged.
[[nodiscard]] bool shows_as_itself(std::string_view text) noexcept;

// `text` as a person is shown it: a backslash doubled, control characters (as is_control() has
// them) and bytes that are not UTF-8 escaped as \n, \t, \r or \xHH, so that no name can start a
// line of its own, disguise what follows it or pass for another.
[[nodiscard]] std::string printable(std::string_view text);

// `text` as a JSON string: `"` and `\` escaped, control characters below 0x20 as \b, \f, \n,
// \r, \t or \u00xx, every other well-formed UTF-8 sequence as it is, and each byte that is not
// part of one as \udcxx (the lone surrogate U+DC00 + byte, as Python's surrogateescape reads it),
// so that a reader gets the very bytes of a file name back.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace orsena::core::text
