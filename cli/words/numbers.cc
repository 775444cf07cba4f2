/*
 * Joins a count and its noun; zero takes the plural too, as in "0 chunks".
 */
#include "words/numbers.h"

namespace orsena::cli {

std::string count_text(std::uint64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace orsena::cli
