#pragma once
// Temporary files that must not outlive the process when a signal ends it: a handler for SIGINT,
// SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ removes every name registered here, then lets the signal
// end the process as it would have. SIGKILL cannot be caught; anonymous temporary files cover it
// where the filesystem has them. A signal the process ignores (nohup's SIGHUP) stays ignored.

#include <string>

namespace orsena::cli {

// Keeps `path` registered for removal for its lifetime. The path is taken as given (relative to
// the working folder, which must not change meanwhile). At most a few at once.
class RemoveOnSignal {
 public:
  // Registers `path`; valid() is false when it cannot be (too long, or too many at once).
  explicit RemoveOnSignal(const std::string& path) noexcept;
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
  ~RemoveOnSignal() { release(); }

  [[nodiscard]] bool valid() const noexcept { return slot_ >= 0; }
  // Forgets the name, once it is renamed into place or removed.
  void release() noexcept;

 private:
  int slot_ = -1;
};

}  // namespace orsena::cli
