#include "system/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "words/messages.h"

namespace orsena::cli {
namespace {

// Enough for the tool's threads, which hash and parse without deep calls; the default (the
// stack limit, often 8 MiB) reserves address space that ulimit -v counts in full.
constexpr std::size_t kThreadStack = std::size_t{1} << 20;
// Each arena reserves 64 MiB of address space on 64-bit systems; the threads allocate little
// and rarely, so a few shared ones cost them nothing.
constexpr int kMallocArenas = 4;

void occupy(int fd) {
  if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
  // Standard input only ever read, the outputs only ever written: the other way round, every
  // use fails with EBADF, as it did while the descriptor was closed.
  const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  if (opened >= 0 && opened != fd) {
    ::dup2(opened, fd);
    ::close(opened);
  }
}

}  // namespace

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) occupy(fd);
  std::signal(SIGXFSZ, SIG_IGN);
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) == 0) {
    if (::pthread_attr_setstacksize(&attr, kThreadStack) == 0) {
      ::pthread_setattr_default_np(&attr);
    }
    ::pthread_attr_destroy(&attr);
  }
}

void note_fewer_threads(std::size_t started, std::size_t wanted) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  const std::string cause = std::string(" (") + std::strerror(EAGAIN) + ")";
  warn("jobs", started == 0 ? "no more threads could start" + cause + "; going on without them"
                            : "only " + std::to_string(started) + " of " +
                                  std::to_string(wanted) + " threads could start" + cause +
                                  "; going on with those");
}

std::string exception_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    return system->code().message();
  }
  return e.what();
}

}  // namespace orsena::cli
