#include "system/remove_on_signal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace orsena::cli {
namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Written only outside the handler; a slot's name is complete before it is marked in use, so the
// handler never reads a half-written name.
struct Slot {
  volatile std::sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
std::array<Slot, 4> slots;

extern "C" void remove_and_reraise(int sig) {
  for (const Slot& s : slots) {
    if (s.used != 0) ::unlink(s.path);
  }
  // SA_RESETHAND has restored the default action; the signal stays blocked until the handler
  // returns, then ends the process as it would have without the handler.
  ::raise(sig);
}

void install_once() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = remove_and_reraise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::string& path) noexcept {
  if (path.size() >= PATH_MAX) return;
  install_once();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& s = slots[i];
    if (s.used != 0) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = 1;
    slot_ = static_cast<int>(i);
    return;
  }
}

void RemoveOnSignal::release() noexcept {
  if (slot_ < 0) return;
  slots[static_cast<std::size_t>(slot_)].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot_ = -1;
}

}  // namespace orsena::cli
