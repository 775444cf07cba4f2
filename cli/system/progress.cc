#include "system/progress.h"

#include <unistd.h>

#include <cstdio>

namespace orsena::cli {
namespace {

// A run shorter than this shows no progress at all; after it, the line is redrawn this often.
constexpr auto kAfter = std::chrono::seconds(2);
constexpr auto kEvery = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(std::size_t total, bool enabled) : total_(total) {
  if (!enabled || total < 2) return;
  ticker_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock hold(lock_);
    wake_.wait_for(hold, stop, kAfter, [] { return false; });
    while (!stop.stop_requested()) {
      due_ = true;
      draw();
      wake_.wait_for(hold, stop, kEvery, [] { return false; });
    }
  });
}

Progress::~Progress() {
  if (ticker_.joinable()) {
    ticker_.request_stop();
    ticker_.join();
  }
  clear();
}

bool Progress::stderr_is_terminal() noexcept {
  return ::isatty(STDERR_FILENO) == 1;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void Progress::draw() {
  if (!due_ || done_ >= total_) return;
  // Standard output first: what was written before the line stands before it.
  std::fflush(stdout);
  std::fprintf(stderr, "\r\033[Korsena: verify: %zu of %zu files checked", done_, total_);
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace orsena::cli
