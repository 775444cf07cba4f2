// File names as the tool shows them: readable names stay as they are, nothing else gets through;
// and as the words a shell reads back.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "words/escape.h"

namespace orsena::cli {
namespace {

// Runs raw names through printable(), one parameterized test per Case, and then checks
// shell_word(), which quotes a name for a shell with the help of printable(). Readable UTF-8 must
// come back unchanged, while control characters, invisible ones and malformed bytes come back as
// escapes.
struct Case {
  const char* name;
  std::string raw;
  std::string shown;
};

// GoogleTest finds this overload through the namespace of Case; without it, a parameter would be
// shown as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PrintableTest : public testing::TestWithParam<Case> {};

TEST_P(PrintableTest, ShowsTheName) {
  EXPECT_EQ(printable(GetParam().raw), GetParam().shown);
}

// Malformed input is escaped byte by byte: in NotUtf8, c0 af is an overlong '/' and f4 90 80 80
// lies above U+10FFFF, so neither is decoded. Each test is named after its Case, so the names must
// be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    cli, PrintableTest,
    testing::Values(Case{"Plain", "memo 2025-12-18.wav", "memo 2025-12-18.wav"},
                    Case{"Utf8StaysReadable", "Stimme-\u00fc-\u65e5\u672c-\U0001f3a4.wav",
                         "Stimme-\u00fc-\u65e5\u672c-\U0001f3a4.wav"},
                    Case{"LineBreaksAndTabs", "a\nb\rc\td", "a\\nb\\rc\\td"},
                    Case{"Backslash", "a\\nb", "a\\\\nb"},
                    Case{"OtherC0AndDel", std::string("\x1b[2K\x7f\0", 6), "\\x1b[2K\\x7f\\x00"},
                    Case{"C1Control", "a\u0085b\u009bc", "a\\xc2\\x85b\\xc2\\x9bc"},
                    Case{"BidiOverride", "x\u202eav.w", "x\\xe2\\x80\\xaeav.w"},
                    Case{"ZeroWidthSpaceAndJoiners", "memo\u200b\u200d.wav",
                         "memo\\xe2\\x80\\x8b\\xe2\\x80\\x8d.wav"},
                    Case{"DirectionMarks", "a\u200eb\u200fc", "a\\xe2\\x80\\x8eb\\xe2\\x80\\x8fc"},
                    Case{"LineAndParagraphSeparators", "a\u2028b\u2029c",
                         "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c"},
                    Case{"WordJoinerAndInvisibleOperators", "a\u2060b\u2064c",
                         "a\\xe2\\x81\\xa0b\\xe2\\x81\\xa4c"},
                    Case{"ByteOrderMarkAndSoftHyphen", "\ufeffme\u00admo",
                         "\\xef\\xbb\\xbfme\\xc2\\xadmo"},
                    Case{"NeighboursStayReadable", "\u200a\u2010\u2065\u2070\u00ae\ufefe",
                         "\u200a\u2010\u2065\u2070\u00ae\ufefe"},
                    Case{"NotUtf8", "\xff\xc0\xafz\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82",
                         "\\xff\\xc0\\xafz\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x82"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The chmod that the warning about a shared key file suggests must name that file when pasted.
TEST(cliShellWord, ReadsBackAsTheSameName) {
  EXPECT_EQ(shell_word("keys/alice.seed"), "keys/alice.seed");
  EXPECT_EQ(shell_word("-n.key"), "./-n.key");
  // Single quotes cannot hold a quote, so they are closed, \' is added and they are opened again.
  EXPECT_EQ(shell_word("my key's.seed"), "'my key'\\''s.seed'");
  // printable() changes this name, so it takes the $'...' form, in which the shell turns the
  // escapes back into characters.
  EXPECT_EQ(shell_word("a\nb'c\\"), "$'a\\nb\\'c\\\\'");
}

}  // namespace
}  // namespace orsena::cli
