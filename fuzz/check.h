#pragma once
// The one way a fuzz target reports a broken invariant: a message naming what failed, then
// abort(), which both libFuzzer and the replay runner treat as a finding.

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace orsena::fuzz {

[[noreturn]] inline void fail(std::string_view what,
                              std::source_location at = std::source_location::current()) {
  std::fprintf(stderr, "%s:%u: invariant broken: %.*s\n", at.file_name(),
               static_cast<unsigned>(at.line()), static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool ok, std::string_view what,
                  std::source_location at = std::source_location::current()) {
  if (!ok) fail(what, at);
}

}  // namespace orsena::fuzz
