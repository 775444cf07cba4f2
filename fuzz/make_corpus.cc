// Writes the seed corpora of the fuzz targets: small valid files and files broken in one way each,
// so the fuzzers start from every branch of the decoders. `make_corpus DIR` fills DIR/<target>/;
// the output is the same on every run.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "wav/fixture.h"

namespace {

namespace fs = std::filesystem;
namespace t = orsena::core::wav::testing;
using t::File;

class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  void add(std::string_view target, std::string_view name, const File& bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_corpus: cannot write %s\n", (dir / name).c_str());
      ok_ = false;
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  fs::path root_;
  bool ok_ = true;
};

void wav_files(Corpus& c) {
  constexpr std::string_view kT = "wav_parse";
  // Accepted.
  c.add(kT, "mono.wav", t::riff({t::fmt(), t::data(16)}));
  c.add(kT, "stereo.wav", t::riff({t::fmt({.channels = 2, .rate = 48000}), t::data(24)}));
  c.add(kT, "list_odd_junk_pad_ff.wav",
        t::riff({t::fmt(), t::data(8), t::chunk("LIST", 10), t::chunk("JUNK", 3)}, 0xFF));
  c.add(kT, "fmt_after_data.wav", t::riff({t::data(6), t::fmt()}));
  c.add(kT, "seal_first.wav", t::riff({t::chunk("ORSN", 12), t::fmt(), t::data(4)}));
  c.add(kT, "fmt_extension.wav", t::riff({t::fmt({.len = 18}), t::data(4)}));
  c.add(kT, "empty_data.wav", t::riff({t::fmt(), t::data(0)}));
  c.add(kT, "case_differs.wav",
        t::riff({t::fmt(), t::chunk("orsn", 5), t::chunk("Data", 2), t::data(2)}));
  c.add(kT, "rate_zero.wav", t::riff({t::fmt({.rate = 0}), t::data(2)}));
  // Refused, one rule each.
  c.add(kT, "too_short.bin", t::minus(t::head("RIFF", 4, "WAVE"), 1));
  c.add(kT, "wave_only.bin", t::head("RIFF", 4, "WAVE"));
  c.add(kT, "rifx.bin", t::head("RIFX", 4, "WAVE"));
  c.add(kT, "riff_size_past_end.bin", t::head("RIFF", 5, "WAVE"));
  c.add(kT, "riff_size_small.bin", t::plus(t::head("RIFF", 7, "WAVE"), {0, 0, 0}));
  c.add(kT, "trailing_byte.bin", t::plus(t::riff({t::fmt(), t::data(4)}), {0}));
  c.add(kT, "stray_byte.bin", t::recounted(t::plus(t::riff({t::fmt(), t::data(4)}), {0})));
  c.add(kT, "pad_missing.bin", t::recounted(t::minus(t::riff({t::fmt(), t::chunk("JUNK", 3)}), 1)));
  c.add(kT, "chunk_past_end.bin",
        t::recounted(t::plus(t::riff({t::fmt(), t::data(4)}), t::header("LIST", 100))));
  c.add(kT, "two_data.bin", t::riff({t::fmt(), t::data(2), t::data(2)}));
  c.add(kT, "two_seals.bin",
        t::riff({t::fmt(), t::data(2), t::chunk("ORSN", 4), t::chunk("ORSN", 4), t::fmt()}));
  c.add(kT, "no_fmt.bin", t::riff({t::data(2)}));
  c.add(kT, "no_data.bin", t::riff({t::fmt()}));
  c.add(kT, "fmt_short.bin", t::riff({t::fmt({.len = 14}), t::data(2)}));
  c.add(kT, "float.bin", t::riff({t::fmt({.tag = 3}), t::data(2)}));
  c.add(kT, "extensible.bin", t::riff({t::fmt({.tag = 0xFFFE}), t::data(2)}));
  c.add(kT, "bits24.bin", t::riff({t::fmt({.bits = 24}), t::data(6)}));
  c.add(kT, "channels_zero.bin", t::riff({t::fmt({.channels = 0}), t::data(2)}));
  c.add(kT, "block_align.bin", t::riff({t::fmt({.channels = 2, .block_align = 2}), t::data(4)}));
  c.add(kT, "partial_frame.bin", t::riff({t::fmt({.channels = 2}), t::data(6)}));
}

// Each file is one type byte (as the target reads it) and then the argument buffer.
void wire_buffers(Corpus& c) {
  constexpr std::string_view kT = "wire_decode";
  enum : std::uint8_t { kBytes, kMode, kCheck, kContact, kTrust };
  const auto add = [&](std::string_view name, std::uint8_t type, File buf) {
    buf.insert(buf.begin(), type);
    c.add(kT, name, buf);
  };
  const File key = t::filler(32, 0xA0);
  add("bytes_empty", kBytes, {0, 0, 0, 0});
  add("bytes_key", kBytes, t::plus({0, 0, 0, 32}, key));
  add("bytes_junk", kBytes, {0, 0, 0, 0, 0});
  add("bytes_short_body", kBytes, {0, 0, 0, 5, 1, 2});
  add("bytes_short_count", kBytes, {0, 0});
  add("bytes_negative", kBytes, {0x80, 0, 0, 0});
  add("mode_public", kMode, {0, 0, 0, 2});
  add("mode_zero", kMode, {0, 0, 0, 0});
  add("mode_minus_one", kMode, {0xFF, 0xFF, 0xFF, 0xFF});
  add("check_absent", kCheck, {0, 0, 0, 4});
  add("check_five_and_junk", kCheck, {0, 0, 0, 5, 0});
  add("check_short", kCheck, {0, 0, 0});
  add("contact_none", kContact, {0});
  add("contact_always", kContact, {1, 1, 0});
  add("contact_bad_tag", kContact, {2});
  add("contact_bad_bool", kContact, {1, 2, 0});
  add("contact_cut", kContact, {1, 1});
  add("contact_junk", kContact, {0, 0});
  add("trust_pinned", kTrust, t::plus({0, 0x0A, 0x0B, 0x0C, 0x0D, 1, 0, 0, 0, 32}, key));
  add("trust_none", kTrust, {0, 0x0A, 0x0B, 0x0C, 0x0D, 0});
  add("trust_circle_31", kTrust,
      t::plus(t::plus({1, 0, 0, 0, 31}, t::filler(31)), {0, 0, 0, 1, 0}));
  add("trust_cut", kTrust, {0});
  add("trust_bad_tag", kTrust, {0, 0, 0, 0, 0, 7});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  Corpus c{fs::path(argv[1])};
  wav_files(c);
  wire_buffers(c);
  return c.ok() ? 0 : 1;
}
