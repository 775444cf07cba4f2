#pragma once
// A recording read with pread, a piece at a time, never mapped: a file that shrinks while it is
// read gives a short read, not SIGBUS, and memory stays the size of the pieces in flight. It also
// notices a file that changes while it is read: its size, identity and time stamps, as tar does,
// and, where the system grants a read lease (watch_writers()), any program that opens it for
// writing meanwhile, whose changes through a shared mapping leave size and time stamps alone.

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file/engine.h"
#include "words/messages.h"

namespace orsena::cli {

class FileSource final : public core::file::SharedSource {
 public:
  // Takes an open descriptor of a regular file, and its stat at the time it was opened.
  FileSource(int fd, const struct stat& st) noexcept;

  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }
  // Small reads go through a read-ahead window and belong to one thread (the header walk);
  // reads of 64 KiB or more go straight to the file, as read_direct() does.
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  // Straight from the file; any number of threads may call it at once.
  [[nodiscard]] bool read_direct(std::uint64_t offset, std::span<std::uint8_t> out) const;
  [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return read_direct(offset, out);
  }

  // Takes a read lease on the file (F_SETLEASE), which the kernel grants only while no one has
  // it open for writing, a writable shared mapping included, and breaks when anyone opens it for
  // writing or truncates it: then problem() names the change. A file open for writing already
  // is refused by problem(), as what is read of it may be changing; where no lease can be had
  // (a file of another user, a file system without leases), only the checks of the file's state
  // remain. A program that opens the file for writing meanwhile waits until release() (at most
  // the system's lease-break-time).
  void watch_writers() noexcept;
  // Lets the lease go; before the descriptor is closed, which alone would not release it when
  // the descriptor is shared (standard input).
  void release() noexcept;

  // Why the last failed read failed, or why the file cannot be trusted to be what was read: the
  // first failure wins. Checks, once more, that the file is unchanged since it was opened, and
  // that no one opened it for writing since its lease was taken.
  [[nodiscard]] std::optional<std::string> problem() const override;
  // Large storage on transparent huge pages where the system grants them: the 17 MB seal body of
  // 1 GiB in 1000-frame chunks faulted in 4,200 small pages, on the threads that also hash.
  [[nodiscard]] Storage storage(std::size_t size) const override;

 private:
  void fail(std::string why) const;
  enum class Lease : std::uint8_t { None, Held, Busy };
  Lease lease_ = Lease::None;

  int fd_;
  std::uint64_t size_;
  struct stat opened_;
  mutable std::mutex failure_lock_;
  mutable std::optional<std::string> failure_;
  std::vector<std::uint8_t> ahead_;
  std::uint64_t ahead_offset_ = 0;
};

// What a reader says of a file that changed under it.
inline constexpr const char* kFileChanged = "file changed as we read it";
// Of a file that another program had open for writing when it was read.
inline constexpr const char* kFileBusy =
    "another program has it open for writing, so it may change as it is read; try again once "
    "that program is done with it";

}  // namespace orsena::cli
