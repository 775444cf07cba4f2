// orsena: seal and check voice recordings from the command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "commands/command_docs.h"
#include "commands/commands.h"
#include "exit.h"
#include "words/escape.h"
#include "words/messages.h"
#include "crypto/chunk_digests.h"
#include "words/help.h"
#include "system/output.h"
#include "system/process.h"

namespace {

namespace cli = orsena::cli;

// Help is output like any other: one that cannot be written is an error.
int print_help(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // Standard output is usually buffered, so a full disk or a closed pipe may show only when it is
  // flushed.
  if (auto flushed = cli::flush_stdout(); !flushed) {
    return cli::fail("standard output", flushed.error());
  }
  return 0;
}

}  // namespace

// The first argument decides: --version, a form of help, or else a command's name, with what
// follows handed on to that command. The order of the tests matters, since later ones index `args`
// on the strength of earlier returns.
int main(int argc, char** argv) {
  cli::prepare_process();
  // For benchmarks only (docs/performance-kernels.md): the SHA-256 kernel to use instead of the
  // library's choice, so that each can be measured through the tool.
  if (const char* kernel = std::getenv("ORSENA_SHA256_KERNEL")) {
    // Done before the arguments are looked at, so that the choice holds for --version and for
    // every command.
    if (!orsena::core::crypto::force_chunk_kernel(kernel)) {
      cli::complain("ORSENA_SHA256_KERNEL",
                    "no kernel " + cli::printable(kernel) + " on this CPU (it runs " +
                        orsena::core::crypto::cpu_kernel_names() + ")");
      return cli::kUsageOrFileError;
    }
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Only as the sole argument; with others after it, it goes on to the command lookup.
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("orsena %s (library contract version %s, SHA-256 kernel %s)\n", ORSENA_VERSION,
                ORSENA_CONTRACT, std::string(orsena::core::crypto::chunk_kernel_name()).c_str());
    return cli::flush_stdout() ? 0 : cli::kUsageOrFileError;
  }
  if (args.empty()) {
    // A call without arguments is a usage error, so the text that --help prints to standard output
    // with status 0 goes to standard error here.
    std::fputs(cli::overview_help(cli::tool_doc(), cli::command_docs()).c_str(), stderr);
    return cli::kUsageOrFileError;
  }
  if (args[0] == "--help" || args[0] == "-h" || (args[0] == "help" && args.size() == 1)) {
    return print_help(cli::overview_help(cli::tool_doc(), cli::command_docs()));
  }
  // Must come before the lookup below, which would take the "--help" of "help --help" for a
  // command's name.
  if (args[0] == "help" && cli::wants_help({args.begin() + 1, args.end()})) {
    return print_help(
        "usage: orsena help [COMMAND]\n\nShows the help of COMMAND, as orsena COMMAND --help "
        "does, or without one\nthe list of commands, as orsena --help does.\n");
  }
  if (args[0] == "help") {
    // args[1] exists, because "help" alone was answered above. An unknown name is reported ahead
    // of surplus arguments.
    const cli::CommandDoc* command = cli::find_command(args[1]);
    if (command == nullptr || args.size() > 2) {
      cli::complain("help", command == nullptr ? "no command " + cli::printable(args[1])
                                               : std::string("takes one command name"));
      std::fputs("try 'orsena --help'\n", stderr);
      return cli::kUsageOrFileError;
    }
    return print_help(cli::command_help(*command));
  }
  const cli::CommandDoc* command = cli::find_command(args[0]);
  if (command == nullptr) {
    cli::complain(args[0], "unknown command");
    std::fputs("try 'orsena --help'\n", stderr);
    return cli::kUsageOrFileError;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Asked before the command runs, so a request for help does none of its work.
  if (cli::wants_help(rest)) return print_help(cli::command_help(*command));
  // The status that stands if the command throws, since the assignment below is then never
  // reached.
  int status = cli::kUsageOrFileError;
  try {
    status = cli::run_command(*command, rest);
  } catch (const std::exception& ex) {
    cli::complain(std::string(command->name), cli::exception_text(ex));
  }
  // Output that never arrived is a failure, whatever the command found.
  if (auto flushed = cli::flush_stdout(); !flushed) {
    return cli::fail("standard output", flushed.error());
  }
  return status;
}
