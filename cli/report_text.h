#pragma once
// How `orsena verify` shows a report: for a person, or as JSON under the report's own names.

#include <cstdint>
#include <string>
#include <vector>

#include "file/report.h"
#include "policy/decide.h"

namespace orsena::cli {

// What the person verifying gave, as far as the text report speaks of it.
struct Given {
  std::vector<std::uint32_t> circle_key_ids;  // the ids the circle keys answer to
  bool pinned = false;                        // a public key was pinned
};

[[nodiscard]] std::string render_text(const std::string& file, const core::file::Report& report,
                                      core::policy::Verdict verdict, const Given& given);
[[nodiscard]] std::string render_json(const std::string& file, const core::file::Report& report,
                                      core::policy::Verdict verdict);

// The interface's name of a verdict and of a seal check.
[[nodiscard]] const char* verdict_name(core::policy::Verdict verdict);
[[nodiscard]] const char* check_name(core::file::SealCheck check);

// The map of the chunks: '.' intact, 'x' modified; wide recordings fold several chunks per mark.
[[nodiscard]] std::string chunk_map(std::uint32_t n_chunks,
                                    const std::vector<std::uint32_t>& modified,
                                    std::uint32_t* chunks_per_mark);

// "m:ss.mmm", or "h:mm:ss.mmm" past an hour.
[[nodiscard]] std::string clock_time(std::uint64_t frames, std::uint32_t sample_rate);

}  // namespace orsena::cli
