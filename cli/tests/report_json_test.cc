// The JSON Lines of `orsena verify --json`, byte for byte: other programs emit and read the same
// lines, so the order of the fields and the form of every value are part of the output.

#include "words/report_json.h"

#include <gtest/gtest.h>

#include <string>

#include "words/escape.h"
#include "words/report_text.h"

namespace orsena::cli {
namespace {

namespace file = core::file;

// Fills in reports by hand and compares what json_line makes of them with the expected text: a
// report with changed audio, one without a seal, an error in place of a report, and ranges that
// have no times. The time layouts and the string escapes are then checked on their own through
// seconds_decimal, clock_text and json_string.
TEST(JsonLine, AReportWithModifiedRanges) {
  file::Report r;
  r.check = file::SealCheck::Invalid;
  r.reason = file::Reason::Modified;
  r.mode = file::SealMode::Public;
  r.key_id = 0x27df8c06;
  r.created_unix = 1'700'000'000;
  r.counter = 7;
  r.sample_rate = 44100;
  r.channels = 2;
  r.n_frames = 44100 * 5 + 22051;  // the last chunk is half a second and a frame
  r.chunk_frames = 44100;
  r.n_chunks = 6;
  r.authenticated = true;
  r.authenticator_valid = true;
  // Chunks count from 0 and neighbours merge into one range: 1 and 2 run from 1.000 to 3.000
  // seconds, the end of chunk 2. Chunk 5 is the short last one, so its range ends with the audio,
  // at 242551 / 44100 = 5.500 and not at 6.000.
  r.modified_chunks = {1, 2, 5};
  r.embedded_public_key = core::crypto::PublicKey{};
  r.embedded_public_key->fill(0xab);
  std::string key;
  for (int i = 0; i < 32; ++i) key += "ab";
  // The text "signed by Zoë" has no field in the line; the contact has one, with its quotes
  // escaped and the ë kept as UTF-8.
  const Checked checked{r, core::policy::Verdict::Alert, "Zoë \"Z\"", "signed by Zoë", std::nullopt};
  EXPECT_EQ(json_line("a \"b\".wav", checked),
            "{\"file\":\"a \\\"b\\\".wav\",\"verdict\":\"Alert\",\"check\":\"Invalid\","
            "\"reason\":\"modified\",\"mode\":\"public\",\"key_id\":668961798,"
            "\"created_unix\":1700000000,\"counter\":7,\"sample_rate\":44100,\"channels\":2,"
            "\"n_frames\":242551,\"chunk_frames\":44100,\"n_chunks\":6,\"authenticated\":true,"
            "\"authenticator_valid\":true,\"content_matches\":false,\"modified_chunks\":[1,2,5],"
            "\"modified_ranges\":[{\"first_chunk\":1,\"last_chunk\":2,\"start_seconds\":1.000,"
            "\"end_seconds\":3.000},{\"first_chunk\":5,\"last_chunk\":5,\"start_seconds\":5.000,"
            "\"end_seconds\":5.500}],\"embedded_public_key\":\"" +
                key + "\",\"contact\":\"Zoë \\\"Z\\\"\"}");
}

TEST(JsonLine, AnUnsealedFileAtNoSampleRate) {
  file::Report r;  // no seal: every manifest field null
  r.channels = 1;
  r.n_frames = 3;
  // Without a seal the sample rate, channels and frames are still numbers, even a rate of 0; the
  // flags are false and the lists empty, not null.
  EXPECT_EQ(json_line("x.wav", Checked{r, core::policy::Verdict::Unsealed, std::nullopt, "", std::nullopt}),
            "{\"file\":\"x.wav\",\"verdict\":\"Unsealed\",\"check\":\"Absent\","
            "\"reason\":\"no_manifest\",\"mode\":null,\"key_id\":null,\"created_unix\":null,"
            "\"counter\":null,\"sample_rate\":0,\"channels\":1,\"n_frames\":3,"
            "\"chunk_frames\":null,\"n_chunks\":null,\"authenticated\":false,"
            "\"authenticator_valid\":false,\"content_matches\":false,\"modified_chunks\":[],"
            "\"modified_ranges\":[],\"embedded_public_key\":null,\"contact\":null}");
}

// An error replaces the report altogether: the line holds the file and the error, and no verdict.
TEST(JsonLine, AnInputWithoutAReport) {
  EXPECT_EQ(json_line("-", std::unexpected(std::string("not a RIFF/WAVE file"))),
            "{\"file\":\"-\",\"error\":\"not a RIFF/WAVE file\"}");
}

// The sample rate stays 0, so a time would need a division by zero: both seconds are null, while
// the chunk numbers are still given.
TEST(JsonLine, ModifiedRangesWithoutASampleRateHaveNoSeconds) {
  file::Report r;
  r.mode = file::SealMode::Circle;
  r.n_frames = 10;
  r.chunk_frames = 4;
  r.modified_chunks = {2};
  const std::string line =
      json_line("x", Checked{r, core::policy::Verdict::Alert, std::nullopt, "", std::nullopt});
  EXPECT_NE(line.find("[{\"first_chunk\":2,\"last_chunk\":2,\"start_seconds\":null,"
                      "\"end_seconds\":null}]"),
            std::string::npos)
      << line;
}

TEST(Times, ShowTheCoresMilliseconds) {
  // 44123 frames at 44.1 kHz are 1000.5 ms, which round up alike in both layouts.
  EXPECT_EQ(seconds_decimal(44123, 44100), "1.001");
  EXPECT_EQ(clock_text(44123, 44100), "0:01.001");
  // 3723 seconds are 1 hour, 2 minutes and 3 seconds; the minutes are padded to two digits once
  // there are hours before them.
  EXPECT_EQ(clock_text(44100 * 3723, 44100), "1:02:03.000");
}

struct Escape {
  const char* name;
  std::string raw;
  std::string json;
};

TEST(JsonString, EscapesAsDocumented) {
  for (const Escape& c : {
           Escape{"plain", "memo.wav", "\"memo.wav\""},
           Escape{"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
           Escape{"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
           Escape{"other control characters", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
           Escape{"DEL and UTF-8 as they are", "\x7f\xc3\xa9\xe2\x80\xae",
                  "\"\x7f\xc3\xa9\xe2\x80\xae\""},
           Escape{"a byte that is not UTF-8", "a\xff", "\"a\\udcff\""},
           Escape{"a cut sequence", "\xc3", "\"\\udcc3\""},
           Escape{"an overlong sequence", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
       }) {
    EXPECT_EQ(json_string(c.raw), c.json) << c.name;
  }
}

}  // namespace
}  // namespace orsena::cli
