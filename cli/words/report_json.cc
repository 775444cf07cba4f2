#include "words/report_json.h"

#include "words/escape.h"
#include "words/numbers.h"
#include "words/report_text.h"

namespace orsena::cli {
namespace {

template <typename T>
std::string number_or_null(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "null";
}

const char* boolean(bool b) {
  return b ? "true" : "false";
}

}  // namespace

std::string json_line(const std::string& file, const std::expected<Checked, std::string>& outcome) {
  std::string out = "{\"file\":" + json_string(file);
  if (!outcome) return out + ",\"error\":" + json_string(outcome.error()) + "}";
  const core::file::Report& r = outcome->report;
  out += ",\"verdict\":\"" + std::string(core::policy::verdict_name(outcome->verdict)) + "\"";
  out += ",\"check\":\"" + std::string(core::file::check_name(r.check)) + "\"";
  out += ",\"reason\":\"" + std::string(core::file::reason_name(r.reason)) + "\"";
  out +=
      ",\"mode\":" + (r.mode ? "\"" + std::string(core::file::mode_name(*r.mode)) + "\"" : "null");
  out += ",\"key_id\":" + number_or_null(r.key_id);
  out += ",\"created_unix\":" + number_or_null(r.created_unix);
  out += ",\"counter\":" + number_or_null(r.counter);
  out += ",\"sample_rate\":" + std::to_string(r.sample_rate);
  out += ",\"channels\":" + std::to_string(r.channels);
  out += ",\"n_frames\":" + std::to_string(r.n_frames);
  out += ",\"chunk_frames\":" + number_or_null(r.chunk_frames);
  out += ",\"n_chunks\":" + number_or_null(r.n_chunks);
  out += std::string(",\"authenticated\":") + boolean(r.authenticated);
  out += std::string(",\"authenticator_valid\":") + boolean(r.authenticator_valid);
  out += std::string(",\"content_matches\":") + boolean(r.content_matches);
  out += ",\"modified_chunks\":[";
  for (std::size_t i = 0; i < r.modified_chunks.size(); ++i) {
    out += (i > 0 ? "," : "") + std::to_string(r.modified_chunks[i]);
  }
  out += "],\"modified_ranges\":[";
  const auto seconds = [&r](std::uint64_t frames) {
    return r.sample_rate == 0 ? std::string("null") : seconds_decimal(frames, r.sample_rate);
  };
  bool first = true;
  for (const core::file::ModifiedRange& m : core::file::modified_ranges(r)) {
    out += first ? "{" : ",{";
    first = false;
    out += "\"first_chunk\":" + std::to_string(m.first_chunk);
    out += ",\"last_chunk\":" + std::to_string(m.last_chunk);
    out += ",\"start_seconds\":" + seconds(m.start_frame);
    out += ",\"end_seconds\":" + seconds(m.end_frame) + "}";
  }
  out += "]";
  out += ",\"embedded_public_key\":" +
         (r.embedded_public_key ? "\"" + to_hex(*r.embedded_public_key) + "\"" : "null");
  out += ",\"contact\":" + (outcome->contact ? json_string(*outcome->contact) : "null");
  // Only when --from named someone whose key did not make the seal, so that the lines of every
  // other file keep their shape.
  if (outcome->refuted_claim) out += ",\"refuted_claim\":" + json_string(*outcome->refuted_claim);
  // Only an excerpt has this field: the stretch of the original it holds, null where its proof
  // does not say.
  if (outcome->excerpt) {
    const auto& s = outcome->excerpt->stretch;
    const auto of = [&s](auto field) { return s ? std::to_string((*s).*field) : "null"; };
    const auto at = [&](std::uint64_t core::file::Stretch::*field) {
      return s ? seconds((*s).*field) : std::string("null");
    };
    out += ",\"excerpt\":{\"first_chunk\":" + of(&core::file::Stretch::first_chunk) +
           ",\"n_chunks\":" + of(&core::file::Stretch::n_chunks) +
           ",\"of_chunks\":" + of(&core::file::Stretch::of_chunks) +
           ",\"start_seconds\":" + at(&core::file::Stretch::from_frame) +
           ",\"end_seconds\":" + at(&core::file::Stretch::to_frame) +
           ",\"of_seconds\":" + at(&core::file::Stretch::of_frames) + "}";
  }
  return out + "}";
}

}  // namespace orsena::cli
