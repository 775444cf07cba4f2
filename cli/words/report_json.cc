/*
 * Turns the outcome for one input into its JSON line, copying the optional parts that are present
 * into the core's JudgedFile; an input without a result takes the error line instead.
 */
#include "words/report_json.h"

#include "policy/report_json.h"

namespace orsena::cli {

std::string json_line(const std::string& file, const std::expected<Checked, std::string>& outcome) {
  if (!outcome) return core::policy::json_error_line(file, outcome.error());
  core::policy::JudgedFile judged{outcome->report, outcome->verdict};
  if (outcome->contact) judged.contact = *outcome->contact;
  if (outcome->refuted_claim) judged.refuted_claim = *outcome->refuted_claim;
  // The flag is set even if the stretch is empty, so an excerpt of unknown place still counts as
  // one.
  if (outcome->excerpt) {
    judged.excerpt = true;
    judged.stretch = outcome->excerpt->stretch;
  }
  return core::policy::json_line(file, judged);
}

}  // namespace orsena::cli
