#pragma once
// What checking one file found, as the text and the JSON Lines report it.

#include <optional>
#include <string>

#include "file/report.h"
#include "policy/decide.h"
#include "words/report_text.h"

namespace orsena::cli {

struct Checked {
  core::file::Report report;
  core::policy::Verdict verdict;
  // The contact the file was judged as coming from: the one whose key made its seal, else the
  // one it is said to come from.
  std::optional<std::string> contact;
  // What the report says of that in words: "signed by Alice", "from the circle Family".
  std::string said;
  // The contact the file was said to come from (--from), when a trusted key of someone else's
  // made its seal.
  std::optional<std::string> refuted_claim = std::nullopt;
  // That the file is an excerpt, and where it lies in the original.
  std::optional<ExcerptPlace> excerpt = std::nullopt;
};

}  // namespace orsena::cli
