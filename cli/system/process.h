#pragma once
// The process the tool runs in: made safe before any command runs, and its threads started with
// a fallback when the system's limits allow fewer.

#include <cstddef>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orsena::cli {

// Run first in main(). Descriptors 0-2 that were closed are taken by /dev/null, opened the
// wrong way round so that a read or write through them fails as on a closed descriptor, and no
// file the tool opens can land on them (a key file on descriptor 1 would receive the output
// meant for the terminal). A file too large for the size limit (ulimit -f) is the write error
// EFBIG, reported and cleaned up like any other, rather than a signal that kills the process.
// Each thread's memory is bounded (its stack, and a few malloc arenas shared by all threads), so
// that many threads fit under an address-space limit (ulimit -v).
void prepare_process();

// Says once per process, on standard error, that only `started` of `wanted` threads could start
// and that the work goes on with those.
void note_fewer_threads(std::size_t started, std::size_t wanted);

// Starts job() on a thread of its own, kept in `threads`; where the system lets no more threads
// start (ulimit -u, or no memory for a stack), runs it here instead, once the note above is out.
// `wanted` is the number of threads the caller meant to start.
template <class Job>
void start_or_run(std::vector<std::jthread>& threads, std::size_t wanted, Job&& job) {
  try {
    threads.emplace_back(job);
    return;
  } catch (const std::exception&) {
    note_fewer_threads(threads.size(), wanted);
  }
  std::forward<Job>(job)();
}

// A C++ exception as the words of an error line: never the name of its type.
[[nodiscard]] std::string exception_text(const std::exception& e);

}  // namespace orsena::cli
