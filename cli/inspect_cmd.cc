// orsena inspect: what a file holds, without any key.

#include <cstdio>

#include "args.h"
#include "common.h"
#include "file/manifest.h"
#include "io.h"
#include "wav/wav.h"

namespace orsena::cli {
namespace {

// Gives a chunk id in a form that keeps each byte visible. Four printable ASCII bytes are quoted,
// so the trailing space of "fmt " can be seen. One byte outside 0x20 to 0x7E switches the whole id
// to hex: 00 01 02 03 becomes 0x00010203.
std::string chunk_id_text(const core::wav::ChunkId& id) {
  std::string out;
  bool printable = true;
  for (std::uint8_t c : id) printable = printable && c >= 0x20 && c < 0x7F;
  if (!printable) return "0x" + to_hex(id);
  for (std::uint8_t c : id) out.push_back(static_cast<char>(c));
  return "\"" + out + "\"";
}

// Prints the decoded fields as the file declares them. The mode decides which proof follows: a
// circle seal shows its tag, a public one its embedded public key and signature. The 64-bit fields
// are cast to match %llu, since the type behind a fixed-width integer differs between platforms.
void print_manifest(const core::file::Manifest& m) {
  const auto& h = m.header;
  const bool circle = h.mode == core::file::SealMode::Circle;
  std::printf("manifest:\n");
  std::printf("  mode:          %s\n", circle ? "circle (HMAC-SHA-256)" : "public (Ed25519)");
  std::printf("  key id:        %s\n", key_id_text(h.key_id).c_str());
  std::printf("  created_unix:  %llu\n", static_cast<unsigned long long>(h.created_unix));
  std::printf("  counter:       %u\n", h.counter);
  std::printf("  format:        %u Hz, %u %s, %u bits, %llu frames\n", h.sample_rate, h.channels,
              h.channels == 1 ? "channel" : "channels", m.bits_per_sample,
              static_cast<unsigned long long>(h.n_frames));
  std::printf("  layout:        %u chunks of %u frames\n", h.n_chunks, h.chunk_frames);
  if (circle) {
    std::printf("  tag:           %s\n", to_hex(m.tag).c_str());
  } else {
    std::printf("  public key:    %s\n", to_hex(m.embedded_public_key).c_str());
    std::printf("  signature:     %s\n", to_hex(m.signature).c_str());
  }
  std::printf("  (nothing is checked here; orsena verify checks the seal)\n");
}

}  // namespace

int inspect_command(const std::vector<std::string>& argv) {
  auto args = Args::parse(argv, {});
  if (!args) return fail("inspect", args.error());
  if (args->positional().size() != 1) return fail("inspect", "usage: orsena inspect FILE.wav");
  const std::string& path = args->positional()[0];
  auto input = InputFile::open(path);
  if (!input) return fail(path, input.error());
  // The parsed chunks point into the bytes that input holds, so input has to outlive parsed.
  auto parsed = core::wav::parse(input->bytes());
  if (!parsed) return fail(path, std::string(core::wav::message(parsed.error())));

  const auto base = input->bytes().data();
  std::printf("%s: %u Hz, %u %s, 16-bit PCM, %llu frames\n", path.c_str(), parsed->sample_rate,
              parsed->channels, parsed->channels == 1 ? "channel" : "channels",
              static_cast<unsigned long long>(parsed->n_frames()));
  std::printf("chunks:\n");
  for (const auto& c : parsed->chunks()) {
    // The body's distance from the start of the file, less the 8 bytes of chunk id and length
    // before it, is where the chunk itself begins. A body at byte 20 is listed at 12, just after
    // the RIFF header.
    const auto offset = static_cast<unsigned long long>(c.body.data() - base) - 8;
    std::printf("  at %-10llu %-12s %zu bytes%s\n", offset, chunk_id_text(c.id).c_str(),
                c.body.size(), c.id == core::wav::kSealId ? "  (seal)" : "");
  }
  if (!parsed->seal) {
    std::printf("no seal chunk\n");
    return 0;
  }
  // A seal that cannot be decoded is a finding to print, not a failure: the command still returns
  // 0, as it does when there is no seal.
  auto manifest = core::file::decode_manifest(*parsed->seal);
  if (!manifest) {
    std::printf("seal chunk: %s\n",
                manifest.error() == core::file::ManifestRefusal::UnsupportedVersion
                    ? "of an unsupported version"
                    : "malformed");
    return 0;
  }
  print_manifest(*manifest);
  return 0;
}

}  // namespace orsena::cli
