#pragma once
// The whole of a file the tests read their data from (vectors, recordings under tests/data).
// C stdio rather than file streams: the C++ runtime of the WebAssembly build has no file
// streams, while its C library opens files in the directories the WASI host makes visible.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orsena::test {

// Every byte of the file at `path`, or nothing when it cannot be opened or read to its end; as
// text with read_file<std::string>.
template <typename Bytes = std::vector<std::uint8_t>>
[[nodiscard]] std::optional<Bytes> read_file(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (file == nullptr) return std::nullopt;
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  Bytes out;
  std::size_t got = 0;
  for (;;) {
    out.resize(got + kPiece);
    const std::size_t n = std::fread(out.data() + got, 1, kPiece, file.get());
    got += n;
    if (n < kPiece) break;
  }
  if (std::ferror(file.get()) != 0) return std::nullopt;
  out.resize(got);
  return out;
}

}  // namespace orsena::test
