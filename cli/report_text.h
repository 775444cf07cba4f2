#pragma once
// How `orsena verify` shows a report to a person, and the pieces that the JSON output shares.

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

// The interface's name of a verdict and of a seal check.
[[nodiscard]] const char* verdict_name(core::policy::Verdict verdict);
[[nodiscard]] const char* check_name(core::file::SealCheck check);

// The map of the chunks: '.' intact, 'x' modified; wide recordings fold several chunks per mark.
[[nodiscard]] std::string chunk_map(std::uint32_t n_chunks,
                                    const std::vector<std::uint32_t>& modified,
                                    std::uint32_t* chunks_per_mark);

// A run of consecutive modified chunks, and the frames it spans: from the first frame of its first
// chunk to the end of its last chunk or of the audio, whichever comes first.
struct ModifiedRange {
  std::uint32_t first_chunk = 0;
  std::uint32_t last_chunk = 0;
  std::uint64_t start_frame = 0;
  std::uint64_t end_frame = 0;
};
[[nodiscard]] std::vector<ModifiedRange> modified_ranges(const core::file::Report& report);

// `frames` at a sample rate other than 0, in milliseconds rounded to the nearest (half up), and
// as seconds with three decimals ("1.500"): every time the tool shows goes through these.
[[nodiscard]] std::uint64_t milliseconds(std::uint64_t frames, std::uint32_t sample_rate);
[[nodiscard]] std::string seconds_decimal(std::uint64_t frames, std::uint32_t sample_rate);

// A declared time as a date, "2023-11-14 22:13:20 UTC", or the number when it is past year 9999.
[[nodiscard]] std::string utc_date(std::uint64_t unix_seconds);

// "m:ss.mmm", or "h:mm:ss.mmm" past an hour.
[[nodiscard]] std::string clock_time(std::uint64_t frames, std::uint32_t sample_rate);

}  // namespace orsena::cli
