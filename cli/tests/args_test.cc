// The tool's own option rows read through the parser: each value lands in its row's field as its
// type, and each value a type refuses is refused in the words the tool has always used.

#include "rows/args.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/command_docs.h"

namespace orsena::cli {
namespace {

// Takes the rows from the command's own documentation entry, so one option can be tested under
// several commands, as --key-id is below.
std::expected<CommandLine, std::string> parsed(std::string_view command,
                                               const std::vector<std::string>& argv) {
  return parse_options(argv, command_doc(command).options);
}

TEST(OptionRows, ReadsEachValueIntoItsField) {
  // Holds the largest values the number options take: 4294967295 is 2^32 - 1, 18446744073709551615
  // is 2^64 - 1, and 1024 is the most threads. The -o after --ssh-agent must be read as an option,
  // not as the agent's value, and -x after -- must be an operand although it starts with a dash.
  auto seal = parsed("seal", {"in.wav", "--ssh-agent", "-o", "out.wav", "--counter", "4294967295",
                              "--created", "18446744073709551615", "--chunk-seconds", "0.5",
                              "--key-id", "0x27df8c06", "--jobs", "1024", "--force", "--", "-x"});
  ASSERT_TRUE(seal) << seal.error();
  EXPECT_EQ(seal->operands, (std::vector<std::string>{"in.wav", "-x"}));
  EXPECT_EQ(seal->ssh_agent, "");  // the agent's only key: a value only after '='
  EXPECT_EQ(seal->out, "out.wav");
  EXPECT_EQ(seal->counter, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(seal->created, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(seal->chunk_seconds);
  EXPECT_EQ(seal->chunk_seconds->text, "0.5");
  // Exact comparison works because 0.5 has an exact binary form, as do 62.5 and 62.75 further
  // down.
  EXPECT_EQ(seal->chunk_seconds->seconds, 0.5);
  EXPECT_EQ(seal->key_id, 0x27df8c06u);
  EXPECT_EQ(seal->jobs, 1024u);
  EXPECT_TRUE(seal->force);
  EXPECT_FALSE(seal->replace_seal);

  // Each --key-id names the id of the --circle-key just before it.
  auto verify = parsed("verify", {"a.wav", "--circle-key", "a.key", "--key-id", "7", "--circle-key",
                                  "b.key", "--pin", "p1", "--pin=p2"});
  ASSERT_TRUE(verify) << verify.error();
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(verify->circle_keys.size(), 2u);
  EXPECT_EQ(verify->circle_keys[0].file, "a.key");
  EXPECT_EQ(verify->circle_keys[0].key_id, 7u);
  EXPECT_EQ(verify->circle_keys[1].file, "b.key");
  EXPECT_EQ(verify->circle_keys[1].key_id, std::nullopt);
  // A repeated --pin adds to the list in order, and the value may follow a space or an equals
  // sign.
  EXPECT_EQ(verify->pins, (std::vector<std::string>{"p1", "p2"}));

  auto cut = parsed("cut", {"in.wav", "--from", "1:02.500", "--to=62.75"});
  ASSERT_TRUE(cut) << cut.error();
  // One minute and 2.5 seconds: 1 * 60 + 2.5 = 62.5. The end was given in plain seconds, so both
  // notations are covered.
  EXPECT_EQ(cut->start->seconds, 62.5);
  EXPECT_EQ(cut->end->seconds, 62.75);
}

TEST(OptionRows, RefusesEachBadValueInTheToolsWords) {
  // Several rows sit just past a limit: 4294967296 is 2^32, 1025 is one thread too many,
  // 0x123456789 has nine hex digits, and 1:60 has seconds that should have carried into the
  // minutes. In the --created row, -1 is taken as the option's value and refused as such, not as
  // an unknown option.
  const struct {
    std::string_view command;
    std::vector<std::string> argv;
    std::string error;
  } cases[] = {
      {"seal", {"--bogus"}, "unknown option --bogus"},
      {"seal", {"--force=yes"}, "--force takes no value"},
      {"seal", {"-o"}, "-o needs a value"},
      {"seal", {"-o", "a", "-o", "b"}, "-o may be given only once"},
      {"seal", {"--counter", "4294967296"}, "--counter must be an unsigned 32-bit number"},
      {"seal", {"--created", "-1"}, "--created must be a Unix time in seconds"},
      {"seal", {"--chunk-seconds", "0"}, "--chunk-seconds must be more than 0"},
      {"seal",
       {"--chunk-seconds", "0x1"},
       "--chunk-seconds takes a decimal number of seconds (such as 0.5), not 0x1"},
      {"seal",
       {"--chunk-frames", "0"},
       "--chunk-frames must be a whole number of frames, at least 1"},
      {"seal", {"--jobs", "0"}, "--jobs takes a number of threads, 1 to 1024"},
      {"cut", {"--jobs", "1025"}, "--jobs takes a number of threads, 1 to 1024"},
      {"contacts",
       {"--key-id", "0x123456789"},
       "--key-id takes a key id, 0x and up to 8 hex digits (0x27df8c06) or a decimal number below "
       "2^32, not 0x123456789"},
      {"verify", {"--key-id", "7"}, "--key-id goes after the --circle-key it names an id for"},
      {"verify",
       {"--circle-key", "a.key", "--key-id", "7", "--key-id", "8"},
       "--circle-key a.key has two --key-id; it answers to one"},
      {"cut",
       {"--from", "1:60"},
       "--from takes a time as orsena prints it (1:02.500) or seconds (62.5), not 1:60"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as all rows share the checks below.
    SCOPED_TRACE(c.error);
    auto got = parsed(c.command, c.argv);
    // error() may be read only when there is no value. A row that parses after all ends the whole
    // test here, while a wrong text below lets the remaining rows run.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

}  // namespace
}  // namespace orsena::cli
