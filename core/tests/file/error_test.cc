/*
 * Pins the exact strings that file errors, reasons and seal modes turn into, so a changed wording
 * or a renumbered reason fails here.
 */
#include "file/error.h"

#include <gtest/gtest.h>

#include "file/report.h"

namespace orsena::core::file {
namespace {

TEST(FileError, MessagesAreFixedTexts) {
  struct Case {
    FileError error;
    std::string_view want;
  };
  const Case cases[] = {
      {{FileErrorKind::ZeroChunkFrames}, "chunk size must be at least one frame"},
      {{FileErrorKind::EmptyAudio}, "the audio is empty"},
      {{FileErrorKind::TooManyChunks}, "too many chunks; use a larger chunk size"},
      // A container error shows the container's message, nothing added.
      {FileError::from(wav::WavError::DuplicateSeal), "more than one ORSN manifest chunk"},
      {FileError::from(wav::WavError::TooLarge), "chunk or file larger than 4 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(message(c.error), c.want);
  }
  // Steps through the enum by integer value, so the WavError values from TooShort to TooLarge must
  // be contiguous; a new one is covered only if it lies between them. Each wrapped error must read
  // the same as the bare one.
  for (auto e = wav::WavError::TooShort; e <= wav::WavError::TooLarge;
       e = static_cast<wav::WavError>(static_cast<int>(e) + 1)) {
    EXPECT_EQ(message(FileError::from(e)), wav::message(e));
  }
}

TEST(Report, NamesReasonsAndModes) {
  // The position is the numeric value of the Reason: index 3 must give "unsupported_version". The
  // array also bounds the loop, so a new Reason needs its name added here at the matching place.
  const std::string_view names[] = {"none",
                                    "no_manifest",
                                    "malformed",
                                    "unsupported_version",
                                    "bad_authenticator",
                                    "bad_signature",
                                    "untrusted_key",
                                    "format_changed",
                                    "modified"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(reason_name(static_cast<Reason>(i)), names[i]);
  }
  EXPECT_EQ(mode_name(SealMode::Circle), "circle");
  EXPECT_EQ(mode_name(SealMode::Public), "public");
}

}  // namespace
}  // namespace orsena::core::file
