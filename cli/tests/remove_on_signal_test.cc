// Temporary files registered for removal are gone when a signal ends the process (where the
// filesystem has no anonymous files, this is all that stops a killed seal from leaving one).

#include "system/remove_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace orsena::cli {
namespace {

// Each case forks a child that creates a file, registers it with RemoveOnSignal and raises one
// signal at itself; the parent then checks the wait status and whether the file is still there.
// The fork keeps the installed handlers and the death itself out of the test runner.
struct Case {
  const char* name;
  int signal;
  bool ignored_before;  // as under nohup
  bool ends_process;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class RemoveOnSignalTest : public testing::TestWithParam<Case> {};

TEST_P(RemoveOnSignalTest, TheFileGoesWithTheProcess) {
  const Case c = GetParam();
  // Built before the fork, so that parent and child use the same name.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("orsena-signal-" + std::to_string(::getpid())))
          .string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Must precede the registration, which installs its handler just for signals not ignored at
    // that moment.
    if (c.ignored_before) ::signal(c.signal, SIG_IGN);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    RemoveOnSignal remove(path);
    // A failed setup exits with 10, which fails the checks of both branches below.
    if (fd < 0 || !remove.valid()) std::_Exit(10);
    ::raise(c.signal);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Noted before the cleanup, which in turn comes before the assertions that may leave the test
  // early.
  const bool exists = std::filesystem::exists(path);
  std::filesystem::remove(path);
  if (c.ends_process) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_FALSE(exists);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists);
  }
}

INSTANTIATE_TEST_SUITE_P(
    cli, RemoveOnSignalTest,
    testing::Values(Case{"Int", SIGINT, false, true}, Case{"Term", SIGTERM, false, true},
                    Case{"Hup", SIGHUP, false, true}, Case{"Pipe", SIGPIPE, false, true},
                    Case{"FileSizeLimit", SIGXFSZ, false, true},
                    Case{"IgnoredHupStaysIgnored", SIGHUP, true, false}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orsena::cli
