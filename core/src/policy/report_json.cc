/*
 * Builds the line by hand, appending each field to one string, so the order of the appends is the
 * order of the fields and every comma, quote and bracket has to be balanced here. Text given by
 * the caller (the file name, an error, contact names) goes through json_string, while the names of
 * enum values and hex digits are put between plain quotes. An absent optional value becomes null,
 * except that refuted_claim and excerpt are left out altogether. Verdict and contact are taken as
 * already judged.
 */
#include "policy/report_json.h"

#include <cstdint>

#include "text/hex.h"
#include "text/utf8.h"

namespace orsena::core::policy {
namespace {

using text::json_string;

template <typename T>
std::string number_or_null(const std::optional<T>& v) {
  // Both arms become a std::string, which is why the bare literal is allowed here: an absent value
  // is written as null, and a present 0 as 0.
  return v ? std::to_string(*v) : "null";
}

const char* boolean(bool b) {
  return b ? "true" : "false";
}

}  // namespace

std::string json_error_line(std::string_view file, std::string_view error) {
  std::string out = "{\"file\":";
  out += json_string(file);
  out += ",\"error\":";
  out += json_string(error);
  out += "}";
  return out;
}

std::string json_line(std::string_view file, const JudgedFile& judged) {
  // The report is held by reference in JudgedFile, so it must outlive this call; nothing of it is
  // copied except into the text.
  const file::Report& r = judged.report;
  std::string out = "{\"file\":";
  out += json_string(file);
  out += ",\"verdict\":\"" + std::string(verdict_name(judged.verdict)) + "\"";
  out += ",\"check\":\"" + std::string(file::check_name(r.check)) + "\"";
  out += ",\"reason\":\"" + std::string(file::reason_name(r.reason)) + "\"";
  out += ",\"mode\":" + (r.mode ? "\"" + std::string(file::mode_name(*r.mode)) + "\"" : "null");
  out += ",\"key_id\":" + number_or_null(r.key_id);
  out += ",\"created_unix\":" + number_or_null(r.created_unix);
  out += ",\"counter\":" + number_or_null(r.counter);
  out += ",\"sample_rate\":" + std::to_string(r.sample_rate);
  out += ",\"channels\":" + std::to_string(r.channels);
  out += ",\"n_frames\":" + std::to_string(r.n_frames);
  out += ",\"chunk_frames\":" + number_or_null(r.chunk_frames);
  out += ",\"n_chunks\":" + number_or_null(r.n_chunks);
  // The line starts from a std::string because two plain character pointers, the literal and what
  // boolean() returns, cannot be joined with +.
  out += std::string(",\"authenticated\":") + boolean(r.authenticated);
  out += std::string(",\"authenticator_valid\":") + boolean(r.authenticator_valid);
  out += std::string(",\"content_matches\":") + boolean(r.content_matches);
  out += ",\"modified_chunks\":[";
  for (std::size_t i = 0; i < r.modified_chunks.size(); ++i) {
    // Two appends: GCC 12 at -O3 takes `"," + std::string` for an overlapping copy.
    if (i > 0) out += ',';
    out += std::to_string(r.modified_chunks[i]);
  }
  out += "],\"modified_ranges\":[";
  // A sample rate of 0 gives frames no length in time, so the times become null while the chunk
  // numbers beside them are still written.
  const auto seconds = [&r](std::uint64_t frames) {
    return r.sample_rate == 0 ? std::string("null") : file::seconds_decimal(frames, r.sample_rate);
  };
  // The comma goes before every object but the first, so no ranges give [] and two give
  // [{...},{...}].
  bool first = true;
  for (const file::ModifiedRange& m : file::modified_ranges(r)) {
    out += first ? "{" : ",{";
    first = false;
    out += "\"first_chunk\":" + std::to_string(m.first_chunk);
    out += ",\"last_chunk\":" + std::to_string(m.last_chunk);
    out += ",\"start_seconds\":" + seconds(m.start_frame);
    out += ",\"end_seconds\":" + seconds(m.end_frame) + "}";
  }
  out += "]";
  out += ",\"embedded_public_key\":" +
         (r.embedded_public_key ? "\"" + text::to_hex(*r.embedded_public_key) + "\"" : "null");
  out += ",\"contact\":";
  out += judged.contact ? json_string(*judged.contact) : "null";
  // Only when the file was said to come from someone whose key did not make the seal, so that
  // the lines of every other file keep their shape.
  if (judged.refuted_claim) {
    out += ",\"refuted_claim\":";
    out += json_string(*judged.refuted_claim);
  }
  // Only an excerpt has this field: the stretch of the original it holds, null where its proof
  // does not say.
  if (judged.excerpt) {
    const auto& s = judged.stretch;
    // The parameter is auto so that one lambda takes members of differing integer types; without a
    // stretch the object still appears, with all six of its fields null.
    const auto of = [&s](auto field) { return s ? std::to_string((*s).*field) : "null"; };
    const auto at = [&](std::uint64_t file::Stretch::*field) {
      return s ? seconds((*s).*field) : std::string("null");
    };
    out += ",\"excerpt\":{\"first_chunk\":" + of(&file::Stretch::first_chunk) +
           ",\"n_chunks\":" + of(&file::Stretch::n_chunks) +
           ",\"of_chunks\":" + of(&file::Stretch::of_chunks) +
           ",\"start_seconds\":" + at(&file::Stretch::from_frame) +
           ",\"end_seconds\":" + at(&file::Stretch::to_frame) +
           ",\"of_seconds\":" + at(&file::Stretch::of_frames) + "}";
  }
  return out + "}";
}

}  // namespace orsena::core::policy
