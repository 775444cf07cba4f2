/*
 * Picks the words for a reason from the top of the table down, so a row for one mode must stand
 * before its catch-all.
 */
#include "policy/words.h"

namespace orsena::core::policy {

std::string_view reason_words(file::Reason reason, std::optional<file::SealMode> mode,
                              bool pinned) noexcept {
  for (const ReasonWords& row : kReasonWords) {
    if (row.reason != reason) continue;
    if (row.mode && row.mode != mode) continue;
    if (row.pinned && *row.pinned != pinned) continue;
    return row.text;
  }
  return {};
}

}  // namespace orsena::core::policy
