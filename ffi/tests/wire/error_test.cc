// The texts of the wire faults: one row for each fault, and each filled with the numbers of its
// error. Callers see these texts behind the argument prefix, so they are kept exactly.

#include "wire/error.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace orsena::ffi::wire {
namespace {

TEST(FaultMessages, EveryFaultHasExactlyOneRowAndItsOwnText) {
  // The last fault; one added after it moves this bound and adds its row.
  constexpr auto kLast = static_cast<std::size_t>(Fault::CountTooLarge);
  for (std::size_t v = 0; v <= kLast; ++v) {
    std::size_t found = 0;
    for (const auto& row : kFaultMessages) found += static_cast<std::size_t>(row.code) == v;
    EXPECT_EQ(found, 1u) << "rows for fault " << v;
  }
  std::set<std::string_view> texts;
  for (const auto& row : kFaultMessages) {
    EXPECT_LE(static_cast<std::size_t>(row.code), kLast);
    EXPECT_TRUE(texts.insert(row.text).second) << "\"" << row.text << "\" twice";
  }
}

TEST(FaultMessages, CarryTheNumbersOfTheError) {
  struct Case {
    Error error;
    std::string_view text;
  };
  const Case cases[] = {
      {Error::not_enough(3, 4), "not enough bytes remaining in buffer (3 < 4)"},
      {Error::junk(2), "junk data left in buffer after lifting (count: 2)"},
      {Error::of(Fault::BadBoolean), "unexpected byte for Boolean"},
      {Error::of(Fault::BadOptionTag), "unexpected tag byte for Option"},
      {Error::bad_index(Fault::BadSealMode, -1), "Invalid SealMode enum value: -1"},
      {Error::bad_index(Fault::BadSealCheck, 5), "Invalid SealCheck enum value: 5"},
      {Error::of(Fault::NegativeCount), "number too small to fit in target type"},
      {Error::too_long(2147483648u), "length 2147483648 does not fit in a signed 32-bit count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(message(c.error), c.text);
  }
}

}  // namespace
}  // namespace orsena::ffi::wire
