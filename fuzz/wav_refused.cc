// wav::describe_refused, and the tool's words made from it (refusal_text), on arbitrary files.
// The describer is asked about a file only once the strict reader refused it; what it finds is
// what the words blame. Invariants:
// - over a file the reader accepts, the describer, whatever refusal it is handed, finds the
//   RIFF/WAVE container, the reader's format and data chunk and no streamed header, and the words
//   add nothing to the reader's message: it never claims a reason to refuse a file the strict
//   reader accepts;
// - over a file the reader refuses, it answers (the bytes are all in memory) under the reader's
//   refusal; it finds a streamed header only for a refusal of the sizes, in a RIFF file with a
//   data chunk; it blames no format the reader takes for an unsupported format; and the words
//   start with the reader's message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "words/wav_found.h"
#include "wav/refused.h"
#include "wav/source.h"
#include "wav/wav.h"

namespace {

using orsena::fuzz::check;
namespace wav = orsena::core::wav;
using wav::WavError;

constexpr WavError kErrors[] = {
    WavError::TooShort,        WavError::NotRiffWave,   WavError::ChunkPastEnd,
    WavError::NoFmt,           WavError::NoData,        WavError::DuplicateFmtOrData,
    WavError::DuplicateSeal,   WavError::UnsupportedFormat, WavError::BadBlockAlign,
    WavError::PartialFrame,    WavError::TrailingBytes, WavError::SizeMismatch,
    WavError::TooLarge,
};

bool size_error(WavError e) {
  return e == WavError::ChunkPastEnd || e == WavError::TrailingBytes || e == WavError::SizeMismatch;
}

bool taken_format(const wav::FoundFormat& f) {
  return f.tag == wav::kFormatPcm && f.bits_per_sample == 16 && f.channels >= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orsena::core::bytes::View file(data, size);
  wav::MemorySource source(file);
  const auto parsed = wav::parse(file);
  if (parsed) {
    const wav::Layout& l = parsed->layout;
    for (const WavError e : kErrors) {
      const auto found = wav::describe_refused(source, e);
      check(found.has_value() && found->error == e, "the describer answers from memory");
      check(found->container == wav::Container::Riff && found->wave,
            "an accepted file is found RIFF/WAVE");
      check(found->format && taken_format(*found->format) &&
                found->format->channels == l.format.channels &&
                found->format->sample_rate == l.format.sample_rate,
            "an accepted file's format is found as the reader read it");
      check(found->data == l.data, "an accepted file's data chunk is the reader's");
      check(!found->streamed, "an accepted file has no streamed header");
      check(orsena::cli::refusal_text(*found, "in.wav") == wav::message(e),
            "the words claim nothing against an accepted file");
    }
    return 0;
  }
  const WavError e = parsed.error();
  const auto found = wav::describe_refused(source, e);
  check(found.has_value() && found->error == e, "the describer answers from memory, as refused");
  check(!found->streamed ||
            (size_error(e) && found->container == wav::Container::Riff && found->data),
        "a streamed header explains only a refusal of the sizes, in a RIFF file with data");
  check(e != WavError::UnsupportedFormat || !found->format || !taken_format(*found->format),
        "an unsupported format is not one the reader takes");
  check(orsena::cli::refusal_text(*found, "in.wav").starts_with(wav::message(e)),
        "the words start with the reader's message");
  return 0;
}
