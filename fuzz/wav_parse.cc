// wav::parse on arbitrary bytes. Invariant: a file that parses, rewritten with a new seal body
// (wav::sealed_size, then wav::write_sealed_into), parses again to the same format, the same data
// body and the same other chunks (ids and bodies, in order, the old seal left out), with the new
// seal as the last chunk; a file without a seal, rewritten by wav::write_sealed_in_place over its
// own grown copy, comes out the same; and rewriting the output with the same seal gives it back
// byte for byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "wav/wav.h"

namespace {

using orsena::fuzz::check;
namespace wav = orsena::core::wav;
namespace bytes = orsena::core::bytes;

bool inside(bytes::View view, bytes::View whole) {
  const auto* begin = whole.data();
  const auto* end = begin + whole.size();
  return view.empty() || (view.data() >= begin && view.data() + view.size() <= end);
}

bool same(bytes::View a, bytes::View b) {
  return std::ranges::equal(a, b);
}

// The seal body comes from the input too, so its length (odd and zero included) and its bytes
// vary with it: the last byte picks a length, the bytes are the input's first ones.
bytes::View seal_body_of(bytes::View input) {
  if (input.empty()) return {};
  const std::size_t len = std::min<std::size_t>(input.back() % 80u, input.size());
  return input.first(len);
}

void check_parsed(const wav::ParsedWav& p, bytes::View input) {
  check(!p.chunks().empty(), "a parsed file has chunks");
  check(inside(p.chunk_area, input), "chunk area inside the input");
  for (const wav::Chunk c : p.chunks()) check(inside(c.body, input), "chunk body inside the input");
  check(inside(p.data, input), "data inside the input");
  check(!p.seal || inside(*p.seal, input), "seal inside the input");
  check(p.format().channels >= 1 && p.format().bits_per_sample == 16,
        "16-bit, at least one channel");
  check(p.data.size() % p.format().frame_size() == 0, "data is whole frames");
  const auto n_data = std::ranges::count(p.chunks(), wav::kDataId, &wav::Chunk::id);
  const auto n_fmt = std::ranges::count(p.chunks(), wav::kFmtId, &wav::Chunk::id);
  const auto n_seal = std::ranges::count(p.chunks(), wav::kSealId, &wav::Chunk::id);
  check(n_data == 1 && n_fmt == 1 && n_seal <= 1, "one fmt, one data, at most one seal");
  check(p.seal.has_value() == (n_seal == 1), "seal view present exactly with a seal chunk");
}

// The sealed file in fresh memory; for an input without a seal, also made over the input's own
// bytes, grown (and so moved) under the views that parsing returned, which must give the same.
std::vector<std::uint8_t> sealed(const wav::ParsedWav& p, bytes::View input, bytes::View seal) {
  const auto size = wav::sealed_size(p, seal.size());
  check(size.has_value(), "a small parsed file can be rewritten");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(*size));
  wav::write_sealed_into(p, seal, out);
  if (!p.seal) {
    std::vector<std::uint8_t> file(input.begin(), input.end());
    const auto own = wav::parse(file);
    check(own.has_value(), "a copy parses as the original does");
    file.resize(static_cast<std::size_t>(*size));
    wav::write_sealed_in_place(*own, seal, file);
    check(file == out, "sealing in place writes what sealing into fresh memory writes");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes::View input(data, size);
  const auto parsed = wav::parse(input);
  if (!parsed) {
    check(parsed.error() != wav::WavError::TooLarge, "TooLarge comes only from writing");
    check(!wav::message(parsed.error()).empty(), "every refusal has a message");
    return 0;
  }
  check_parsed(*parsed, input);

  const bytes::View seal = seal_body_of(input);
  const std::vector<std::uint8_t> out = sealed(*parsed, input, seal);

  const auto again = wav::parse(out);
  check(again.has_value(), "the rewritten file parses");
  check_parsed(*again, out);
  check(again->format().sample_rate == parsed->format().sample_rate &&
            again->format().channels == parsed->format().channels &&
            again->format().bits_per_sample == parsed->format().bits_per_sample,
        "same format");
  check(same(again->data, parsed->data), "same data body");
  check(again->seal.has_value() && same(*again->seal, seal), "the new seal body");

  // Both walks side by side: the old seal skipped, then the new seal left over.
  auto next = again->chunks().begin();
  for (const wav::Chunk c : parsed->chunks()) {
    if (c.id == wav::kSealId) continue;
    check(next != again->chunks().end() && (*next).id == c.id && same((*next).body, c.body),
          "other chunks keep their ids, bodies and order");
    ++next;
  }
  check(next != again->chunks().end() && (*next).id == wav::kSealId, "the seal comes last");
  check(++next == again->chunks().end(), "the old seal goes, one new chunk comes");

  check(sealed(*again, out, seal) == out, "rewriting the output gives it back");
  return 0;
}
