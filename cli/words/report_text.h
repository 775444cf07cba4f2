#pragma once
// How `orsena verify` shows a report to a person, and the layout of times that the JSON output
// shares. The names and the ranges shown are the core's.

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "file/excerpt.h"
#include "file/report.h"
#include "policy/decide.h"

namespace orsena::cli {

// What the person verifying gave, as far as the text report speaks of it.
struct Given {
  std::vector<std::uint32_t> circle_key_ids;  // the ids the circle keys answer to
  bool pinned = false;                        // a public key was pinned
  // The detached seal the audio was checked against (verify --seal), as named; empty for none.
  std::string detached_seal;
};

// That a file is an excerpt, and where its proof places it in the original, when the proof says
// so: the core's (file::place_of()).
using ExcerptPlace = core::file::ExcerptPlace;

[[nodiscard]] std::string render_text(const std::string& file, const core::file::Report& report,
                                      core::policy::Verdict verdict, const Given& given,
                                      const std::optional<ExcerptPlace>& excerpt = std::nullopt);

// Where an excerpt lies: "0:01.000 - 0:04.000 of a recording of 0:10.000 (chunks 1-3 of 10)".
[[nodiscard]] std::string excerpt_text(const ExcerptPlace& excerpt, std::uint32_t sample_rate);

// The map of the chunks: '.' intact, 'x' modified; wide recordings fold several chunks per mark.
[[nodiscard]] std::string chunk_map(std::uint32_t n_chunks,
                                    const std::vector<std::uint32_t>& modified,
                                    std::uint32_t* chunks_per_mark);

using core::file::seconds_decimal;

using core::file::clock_text;
using core::file::date_text;

}  // namespace orsena::cli
