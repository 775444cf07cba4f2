/*
 * Builds the text report on one file as lines of a padded label and a value. render_text() writes
 * the verdict, reason and format for every report, but the seal, declared and chunks lines only if
 * the report has a mode. The chunk map and the modified ranges come last, and only if
 * chunks_compared() finds that the audio was compared. chunk_map() and excerpt_text() make the
 * values of their lines and keep no state.
 */
#include "words/report_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "policy/words.h"
#include "words/escape.h"
#include "words/numbers.h"

namespace orsena::cli {
namespace {

using core::file::milliseconds;
using core::file::seconds_text;
using core::file::ModifiedRange;
using core::file::Reason;
using core::file::Report;
using core::file::SealMode;

constexpr std::uint32_t kMapWidth = 64;

// The chunks were compared only after a genuine authenticator on a file of the same format.
bool chunks_compared(const Report& r) {
  // A valid authenticator with neither matching content nor a modified chunk means that no
  // comparison took place; without this test the empty list would be drawn as an intact map.
  return r.authenticator_valid && (r.content_matches || !r.modified_chunks.empty());
}

// The key id a circle seal names, and those of the circle keys given, none of which it is.
std::string circle_keys_given(std::uint32_t named, const Given& given) {
  const auto& ids = given.circle_key_ids;
  std::string out = "the seal names key id " + key_id_text(named) + ", ";
  if (ids.empty()) return out + "and no circle key was given (--circle-key)";
  // One id reads "the circle key given has key id A", several read "the circle keys given have A,
  // B".
  out += ids.size() == 1 ? "the circle key given has key id " : "the circle keys given have ";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i > 0 ? ", " : "") + key_id_text(ids[i]);
  return out;
}

}  // namespace

std::string chunk_map(std::uint32_t n_chunks, const std::vector<std::uint32_t>& modified,
                      std::uint32_t* chunks_per_mark) {
  // Rounds up so that the map never exceeds kMapWidth marks: 100 chunks give (100 + 63) / 64 = 2
  // per mark and 50 marks. The minimum of 1 keeps zero chunks from dividing by zero below; they
  // give an empty map.
  const std::uint32_t per = std::max<std::uint32_t>(1, (n_chunks + kMapWidth - 1) / kMapWidth);
  if (chunks_per_mark != nullptr) *chunks_per_mark = per;
  std::string map((n_chunks + per - 1) / per, '.');
  for (std::uint32_t i : modified) {
    // An index past the last chunk is skipped, as it could write outside the map. One modified
    // chunk marks its whole group: at 2 per mark, chunk 7 sets mark 3.
    if (i < n_chunks) map[i / per] = 'x';
  }
  return map;
}

std::string excerpt_text(const ExcerptPlace& excerpt, std::uint32_t sample_rate) {
  if (!excerpt.stretch) return "of a recording whose proof does not say where it lies in it";
  const core::file::Stretch& s = *excerpt.stretch;
  // The last chunk is inclusive, hence the minus 1: 3 chunks from chunk 1 read "chunks 1-3".
  const std::string chunks =
      s.n_chunks == 1 ? "chunk " + std::to_string(s.first_chunk)
                      : "chunks " + std::to_string(s.first_chunk) + "-" +
                            std::to_string(s.first_chunk + s.n_chunks - 1);
  const std::string of = chunks + " of " + std::to_string(s.of_chunks);
  // Without a sample rate frames cannot be turned into times, so only the chunks are named.
  if (sample_rate == 0) return of + " of the original";
  return clock_text(s.from_frame, sample_rate) + " - " +
         clock_text(s.to_frame, sample_rate) + " of a recording of " +
         clock_text(s.of_frames, sample_rate) + " (" + of + ")";
}

std::string render_text(const std::string& file, const Report& r, core::policy::Verdict verdict,
                        const Given& given, const std::optional<ExcerptPlace>& excerpt) {
  const bool pinned = given.pinned;
  std::string out;
  // Pads the label to ten columns so that the values line up; an empty label continues the line
  // above.
  auto line = [&out](const char* label, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-10s ", label);
    out += head + text + "\n";
  };
  std::string shouted(core::policy::verdict_name(verdict));
  // The cast to unsigned char is needed because toupper() is undefined for negative values other
  // than EOF.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out += printable(file) + ": " + shouted + "\n";
  line("reason:",
       std::string(core::file::reason_name(r.reason)) + " (" +
           std::string(core::policy::reason_words(r.reason, r.mode, pinned)) + ")");
  if (excerpt) line("excerpt:", excerpt_text(*excerpt, r.sample_rate));
  if (!given.detached_seal.empty()) {
    line("checked:", "against the seal in " + printable(given.detached_seal) +
                         ", not any the file carries");
  }
  // The seal's optional fields, such as key_id, created_unix and n_chunks, are dereferenced
  // without a test of their own, so they must be set whenever mode is.
  if (r.mode) {
    if (*r.mode == SealMode::Circle) {
      line("seal:", "circle mode: from the circle that holds key id " + key_id_text(*r.key_id) +
                        ", not from any one person");
      if (r.reason == Reason::UntrustedKey) line("keys:", circle_keys_given(*r.key_id, given));
    } else {
      std::string who = r.embedded_public_key ? to_hex(*r.embedded_public_key) : "?";
      line("seal:", "public mode: signed by key " + who);
      // Three cases: authenticated gives "pinned", a valid authenticator alone gives "not pinned",
      // and otherwise nothing is said about pinning.
      line("", "key id " + key_id_text(*r.key_id) +
                   (r.authenticated         ? ", pinned"
                    : r.authenticator_valid ? ", not pinned"
                                            : ""));
    }
    line("declared:",
         "created " + date_text(*r.created_unix) + ", counter " + std::to_string(*r.counter));
    std::string layout =
        count_text(*r.n_chunks, "chunk") + " of " + count_text(*r.chunk_frames, "frame");
    if (r.sample_rate > 0) layout += " (" + seconds_text(*r.chunk_frames, r.sample_rate) + ")";
    line("chunks:", layout);
  }
  std::string format = std::to_string(r.sample_rate) + " Hz, " + count_text(r.channels, "channel") +
                       ", 16-bit, " + count_text(r.n_frames, "frame");
  if (r.sample_rate > 0) format += " (" + seconds_text(r.n_frames, r.sample_rate) + ")";
  line("format:", format);
  // Without a mode there is no chunk layout to draw, so the report ends at the format line.
  if (!r.mode) return out;
  if (!chunks_compared(r)) {
    line("map:", "audio not compared");
    return out;
  }
  std::uint32_t per = 1;
  std::string map = chunk_map(*r.n_chunks, r.modified_chunks, &per);
  // The scale is explained only when marks stand for more than one chunk; the last mark may cover
  // fewer.
  if (per > 1) map += "  (each mark is " + std::to_string(per) + " chunks)";
  line("map:", map);
  for (const ModifiedRange& m : core::file::modified_ranges(r)) {
    const std::string chunks =
        m.first_chunk == m.last_chunk
            ? "chunk " + std::to_string(m.first_chunk)
            : "chunks " + std::to_string(m.first_chunk) + "-" + std::to_string(m.last_chunk);
    if (r.sample_rate > 0) {
      // In an excerpt, also where the change lies in the original.
      std::string in_original;
      if (excerpt && excerpt->stretch) {
        const ModifiedRange o = core::file::in_original(*excerpt->stretch, m);
        in_original = ", " + clock_text(o.start_frame, r.sample_rate) + " - " +
                      clock_text(o.end_frame, r.sample_rate) + " of the original";
      }
      line("modified:", clock_text(m.start_frame, r.sample_rate) + " - " +
                            clock_text(m.end_frame, r.sample_rate) + " (" + chunks + ")" +
                            in_original);
    } else {
      line("modified:", chunks);
    }
  }
  return out;
}

}  // namespace orsena::cli
