// Every table of texts in the core: each code of its enumeration has exactly one row, and no two
// codes share a text, so that two refusals or two findings never read alike.

#include "text/rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "file/error.h"
#include "file/report.h"
#include "keys/texts.h"
#include "policy/decide.h"
#include "wav/errors.h"

namespace orsena::core::text {
namespace {

// `rows` against the codes from `first` to `last`, the enumeration's first and last enumerators
// (whoever adds an enumerator after the last moves the bound here and adds its row).
template <class Code>
void expect_one_row_each(std::span<const Row<Code>> rows, Code first, Code last) {
  // Codes are compared as numbers, and each value from `low` to `high` is taken to be an
  // enumerator: a gap in the enumeration would fail as a code without a row.
  const auto low = static_cast<std::size_t>(first);
  const auto high = static_cast<std::size_t>(last);
  for (std::size_t v = low; v <= high; ++v) {
    std::size_t found = 0;
    // Counts on past the first match, so a missing row shows as 0 and a doubled one as 2.
    for (const Row<Code>& row : rows) found += static_cast<std::size_t>(row.code) == v ? 1 : 0;
    EXPECT_EQ(found, 1u) << "rows for code " << v;
  }
  // The views are compared by their characters, so equal texts clash even when they are separate
  // literals. They point into the table, which outlives the set.
  std::set<std::string_view> texts;
  // The second pass goes from rows to codes, because the first never looks at a row whose code
  // lies outside the bounds.
  for (const Row<Code>& row : rows) {
    const auto v = static_cast<std::size_t>(row.code);
    EXPECT_TRUE(v >= low && v <= high) << "a row for code " << v << ", which is none";
    EXPECT_FALSE(row.text.empty()) << "code " << v;
    // insert gives false in `second` when the text is there already, under whichever code.
    EXPECT_TRUE(texts.insert(row.text).second) << "\"" << row.text << "\" twice";
  }
}

// Each table has its own block, so its trace ends before the next begins. The code type is spelled
// out because a span parameter cannot be deduced from an array.
TEST(Rows, EveryCodeHasExactlyOneRowAndItsOwnText) {
  {
    SCOPED_TRACE("wav errors");
    expect_one_row_each<wav::WavError>(wav::kWavErrorMessages, wav::WavError::TooShort,
                                       wav::WavError::TooLarge);
  }
  {
    SCOPED_TRACE("file errors: every kind but Wav, whose text is the container's");
    // The bounds leave Wav out, so a row added for it here would fail as a code that is none.
    expect_one_row_each<file::FileErrorKind>(file::kFileErrorMessages,
                                             file::FileErrorKind::ZeroChunkFrames,
                                             file::FileErrorKind::BadSignature);
  }
  {
    SCOPED_TRACE("kinds of key");
    expect_one_row_each<keys::KeyKind>(keys::kKindNames, keys::KeyKind::SpeakerSeed,
                                       keys::KeyKind::CircleKey);
  }
  {
    SCOPED_TRACE("key file errors");
    expect_one_row_each<keys::KeyFileErrorCode>(keys::kKeyFileErrorMessages,
                                                keys::KeyFileErrorCode::WrongSize,
                                                keys::KeyFileErrorCode::SshKey);
  }
  {
    SCOPED_TRACE("contact errors");
    expect_one_row_each<keys::ContactErrorCode>(keys::kContactErrorMessages,
                                                keys::ContactErrorCode::OpenQuote,
                                                keys::ContactErrorCode::BadKeyFile);
  }
  {
    SCOPED_TRACE("seal checks");
    expect_one_row_each<file::SealCheck>(file::kCheckNames, file::SealCheck::Valid,
                                         file::SealCheck::Absent);
  }
  {
    SCOPED_TRACE("reasons");
    // None counts as a code like the others and needs a row with a text of its own.
    expect_one_row_each<file::Reason>(file::kReasonNames, file::Reason::None,
                                      file::Reason::Modified);
  }
  {
    SCOPED_TRACE("modes");
    expect_one_row_each<file::SealMode>(file::kModeNames, file::SealMode::Circle,
                                        file::SealMode::Public);
  }
  {
    SCOPED_TRACE("verdicts");
    expect_one_row_each<policy::Verdict>(policy::kVerdictNames, policy::Verdict::Verified,
                                         policy::Verdict::Alert);
  }
}

TEST(Rows, ACodeWithoutARowGetsTheFallback) {
  enum class Code { A, B };
  // B has the value 1 but sits at index 0, so a lookup that used the code as an index would give A
  // the text "b" instead of the fallback.
  constexpr Row<Code> rows[] = {{Code::B, "b"}};
  EXPECT_EQ(lookup<Code>(rows, Code::B, "?"), "b");
  // A code without a row gives back the caller's text, so the caller always has something to show.
  EXPECT_EQ(lookup<Code>(rows, Code::A, "?"), "?");
}

}  // namespace
}  // namespace orsena::core::text
