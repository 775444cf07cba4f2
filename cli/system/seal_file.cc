/*
 * Gets a seal chunk's body out of either of two kinds of file, told apart by the first four bytes:
 * RIFF leads through the recording's layout to its seal chunk, and anything else is read as a
 * detached seal. Both ways return a copy, so the result does not depend on the input opened here.
 */
#include "system/seal_file.h"

#include <algorithm>
#include <array>

#include "file/detached.h"
#include "system/io.h"
#include "system/stream.h"

namespace orsena::cli {

std::expected<std::vector<std::uint8_t>, std::string> read_seal_file(const std::string& path) {
  namespace file = core::file;
  auto opened = Recording::open(path);
  if (!opened) return std::unexpected(opened.error());
  FileSource& in = opened->source();
  const auto failed = [&in]() { return std::unexpected(in.problem().value_or("read failed")); };

  // A file of fewer than four bytes leaves this zeroed, skips the read and goes on as a detached
  // seal.
  std::array<std::uint8_t, 4> riff{};
  if (in.size() >= riff.size() && !in.read_direct(0, riff)) return failed();
  if (in.size() >= riff.size() && riff == std::array<std::uint8_t, 4>{'R', 'I', 'F', 'F'}) {
    auto layout = read_layout(in, core::wav::Headers::Extensible);
    if (!layout) return std::unexpected(layout.error().text(path));
    if (!layout->seal) return std::unexpected(std::string("a recording that carries no seal"));
    auto body = read_seal_body(in, *layout->seal);
    if (!body) return std::unexpected(body.error());
    return std::vector<std::uint8_t>(body->begin(), body->end());
  }
  // Anything longer is refused by what it says of itself, without reading it all.
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), file::kMaxDetachedLen + 1)));
  // The buffer may hold one byte more than kMaxDetachedLen, so an overlong file still looks
  // overlong to read_detached() instead of being cut to a length it permits.
  if (!in.read_direct(0, bytes)) return failed();
  auto body = file::read_detached(bytes);
  if (!body) {
    std::string why(file::message(body.error()));
    if (body.error() == file::DetachedError::NotDetached) {
      why += " (as orsena seal --detached writes one) nor a sealed recording";
    }
    return std::unexpected(why);
  }
  if (auto why = in.problem()) return std::unexpected(*why);
  return std::vector<std::uint8_t>(body->begin(), body->end());
}

}  // namespace orsena::cli
