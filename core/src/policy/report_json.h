#pragma once
// A report as one JSON line: the serialisation of a judged file that `orsena verify --json`
// writes and that orsena_ext gives every binding, so that a batch verifier elsewhere writes the
// very same bytes. docs/json-lines.md documents every field; the names, their order and the
// form of each value are kept stable, so change neither without the other.

#include <optional>
#include <string>
#include <string_view>

#include "file/excerpt.h"
#include "file/report.h"
#include "policy/decide.h"

namespace orsena::core::policy {

// What the line of one file says beyond its report.
struct JudgedFile {
  const file::Report& report;
  Verdict verdict;
  // The contact the file was judged as coming from.
  std::optional<std::string_view> contact = std::nullopt;
  // The contact it was said to come from, when a trusted key of someone else's made its seal.
  std::optional<std::string_view> refuted_claim = std::nullopt;
  // That the file is an excerpt.
  bool excerpt = false;
  // Where an excerpt lies in its original, when its proof says.
  std::optional<file::Stretch> stretch = std::nullopt;
};

// The line (without its line feed) of a file checked. `file` is the input as named: any bytes,
// those outside UTF-8 written as \udcxx.
[[nodiscard]] std::string json_line(std::string_view file, const JudgedFile& judged);

// The line (without its line feed) of an input that could not be read or parsed: {"file":...,
// "error":...}, `error` being the cause as the error on standard error gives it.
[[nodiscard]] std::string json_error_line(std::string_view file, std::string_view error);

}  // namespace orsena::core::policy
