/*
 * Builds the text of an Error by copying its fault's row and putting numbers where the braces
 * stand. The compile-time check lets message() assume that each brace in the table closes around a
 * known name.
 */
#include "wire/error.h"

#include <algorithm>

namespace orsena::ffi::wire {
namespace {

// A new name needs a branch in number() as well, which answers with the index for a name it does
// not test.
constexpr std::string_view kNames[] = {"size", "needed", "index"};

// Every {name} of every text is one that message() fills, checked while compiling: a misspelt
// one would otherwise vanish from the text at run time.
constexpr bool fills_every_placeholder() {
  for (const auto& row : kFaultMessages) {
    for (std::size_t at = row.text.find('{'); at != std::string_view::npos;
         at = row.text.find('{', at + 1)) {
      const std::size_t close = row.text.find('}', at);
      if (close == std::string_view::npos) return false;
      const std::string_view name = row.text.substr(at + 1, close - at - 1);
      bool known = false;
      for (std::string_view n : kNames) known = known || n == name;
      if (!known) return false;
    }
  }
  return true;
}
static_assert(fills_every_placeholder(), "a fault's text names a number message() does not fill");

std::string number(const Error& e, std::string_view name) {
  if (name == "size") return std::to_string(e.size);
  if (name == "needed") return std::to_string(e.needed);
  return std::to_string(e.index);
}

}  // namespace

std::string message(const Error& e) {
  const std::string_view text =
      core::text::lookup<Fault>(kFaultMessages, e.fault, "unknown wire fault");
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    // find() gives npos when no brace is left, and min() turns that into the end of the text. For
    // junk(3) the loop copies up to "(count: ", appends 3, then copies ")" and stops.
    const std::size_t open = std::min(text.find('{', at), text.size());
    out.append(text.substr(at, open - at));
    if (open == text.size()) break;
    const std::size_t close = text.find('}', open);
    out += number(e, text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return out;
}

}  // namespace orsena::ffi::wire
