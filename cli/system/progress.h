#pragma once
// A progress line on standard error while a long run of many files lasts, for a person watching
// a terminal: drawn once the run has taken a couple of seconds, cleared before any other output
// and at the end, so that it never mixes with the reports.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace orsena::cli {

class Progress {
 public:
  // Shown only when `enabled` (standard error is a terminal) and there is more than one file.
  Progress(std::size_t total, bool enabled);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // Runs `write` (which writes to standard output or standard error) with the line cleared, and
  // counts one more file done.
  template <class Write>
  void done_one(const Write& write) {
    const std::lock_guard hold(lock_);
    clear();
    write();
    ++done_;
    draw();
  }

  // Whether standard error is a terminal.
  [[nodiscard]] static bool stderr_is_terminal() noexcept;

 private:
  void clear();
  void draw();
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_ = false;
  bool due_ = false;  // the run has lasted long enough to show the line
  std::mutex lock_;
  std::condition_variable_any wake_;
  std::jthread ticker_;
};

}  // namespace orsena::cli
