// Every reason has words for every seal it can come with, so that no reason reaches a person,
// in the tool, a binding or the page, as a bare code.

#include "policy/words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orsena::core::policy {
namespace {

using file::Reason;
using file::SealMode;

TEST(ReasonWords, EveryReasonHasWordsForEverySeal) {
  for (int r = static_cast<int>(Reason::None); r <= static_cast<int>(Reason::Modified); ++r) {
    for (const std::optional<SealMode> mode :
         {std::optional<SealMode>(), std::optional(SealMode::Circle), std::optional(SealMode::Public)}) {
      for (const bool pinned : {false, true}) {
        SCOPED_TRACE(std::string(file::reason_name(static_cast<Reason>(r))));
        EXPECT_FALSE(reason_words(static_cast<Reason>(r), mode, pinned).empty());
      }
    }
  }
}

TEST(ReasonWords, DependOnTheSealWhereTheyMust) {
  EXPECT_EQ(reason_words(Reason::None, SealMode::Circle, false), "sealed by the circle, unchanged since");
  EXPECT_EQ(reason_words(Reason::None, SealMode::Public, false),
            "signed by the pinned speaker, unchanged since");
  EXPECT_EQ(reason_words(Reason::UntrustedKey, SealMode::Circle, true),
            "sealed under a circle key you do not hold");
  EXPECT_EQ(reason_words(Reason::UntrustedKey, SealMode::Public, true),
            "signed by a key other than the one you pinned");
  EXPECT_EQ(reason_words(Reason::UntrustedKey, SealMode::Public, false),
            "signed by a key you have not pinned");
}

}  // namespace
}  // namespace orsena::core::policy
