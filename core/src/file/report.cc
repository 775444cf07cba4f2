/*
 * Turns the fields of a verification report into what people read: names, runs of modified chunks,
 * times and dates. The time formatters share one rounding step, milliseconds(), and then split its
 * whole number by integer division, so the decimal and clock forms of a time agree.
 */
#include "file/report.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace orsena::core::file {

std::string_view check_name(SealCheck check) noexcept {
  return text::lookup<SealCheck>(kCheckNames, check, "?");
}

std::string_view reason_name(Reason reason) noexcept {
  return text::lookup<Reason>(kReasonNames, reason, "?");
}

std::string_view mode_name(SealMode mode) noexcept {
  return text::lookup<SealMode>(kModeNames, mode, "?");
}

std::vector<ModifiedRange> modified_ranges(const Report& r) {
  std::vector<ModifiedRange> out;
  const auto& m = r.modified_chunks;
  if (!r.chunk_frames) return out;
  const std::uint64_t cf = *r.chunk_frames;
  // Each pass takes one run of consecutive indices. With 1000-frame chunks and 7500 frames, chunks
  // 2, 3 and 7 give frames 2000 to 4000 and 7000 to 7500, the end being exclusive and cut to the
  // audio.
  for (std::size_t i = 0; i < m.size();) {
    std::size_t j = i;
    while (j + 1 < m.size() && m[j + 1] == m[j] + 1) ++j;
    out.push_back(
        {.first_chunk = m[i],
         .last_chunk = m[j],
         .start_frame = m[i] * cf,
         .end_frame = std::min<std::uint64_t>((std::uint64_t{m[j]} + 1) * cf, r.n_frames)});
    i = j + 1;
  }
  return out;
}

// Adding half the divisor first makes the division round: at 44100 Hz, 22 frames give 88100 /
// 88200 = 0 and 23 give 90100 / 88200 = 1.
std::uint64_t milliseconds(std::uint64_t frames, std::uint32_t sample_rate) noexcept {
  // Half a millisecond and more rounds up; 2 * frames * 1000 stays far below 2^64 for the
  // 2^31 frames that a WAV file holds at most.
  return (frames * 2000 + sample_rate) / (std::uint64_t{2} * sample_rate);
}

std::string seconds_decimal(std::uint64_t frames, std::uint32_t sample_rate) {
  const std::uint64_t ms = milliseconds(frames, sample_rate);
  char buf[32];
  // The padding keeps leading zeros: 1005 ms must read 1.005, not 1.5.
  std::snprintf(buf, sizeof buf, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return buf;
}

std::string seconds_text(std::uint64_t frames, std::uint32_t sample_rate) {
  return seconds_decimal(frames, sample_rate) + " s";
}

std::string clock_text(std::uint64_t frames, std::uint32_t sample_rate) {
  const std::uint64_t ms = milliseconds(frames, sample_rate);
  char buf[64];
  // 3723004 ms splits into 1, 2, 3 and 4, shown as 1:02:03.004. The leading unit is not padded.
  const auto h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, milli = ms % 1000;
  if (h > 0) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(m), static_cast<unsigned long long>(s),
                  static_cast<unsigned long long>(milli));
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu.%03llu", static_cast<unsigned long long>(m),
                  static_cast<unsigned long long>(s), static_cast<unsigned long long>(milli));
  }
  return buf;
}

std::string date_text(std::uint64_t unix_seconds) {
  // Past year 9999 it is no date a person can read; show the number as declared.
  if (unix_seconds > 253402300799ull) return std::to_string(unix_seconds) + " (not a date)";
  // The calendar by arithmetic, not through time_t, which is 32 bits wide on 32-bit Arm and
  // there turned year 9999 into 1969.
  using namespace std::chrono;
  // The bound above also ensures that the count fits the signed type.
  const sys_seconds at{seconds{static_cast<std::int64_t>(unix_seconds)}};
  // Flooring to midnight leaves a remainder under 24 hours: 1700000000 is day 19675 plus 80000
  // seconds, or 22:13:20.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()),
                static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return buf;
}

}  // namespace orsena::core::file
