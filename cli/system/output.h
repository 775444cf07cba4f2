#pragma once
// Writing outputs for the orsena tool. A file is written in full to a temporary file in the
// target's folder and only then given its name, so a failure or a signal never leaves a
// half-written or damaged file, and nothing is reported before the file and its folder are on disk.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace orsena::cli {

enum class Overwrite { No, Yes };

// The permission bits an output gets.
struct Permissions {
  // Asked for. Unless `exact`, the umask masks them and a replaced file keeps the stricter of its
  // own bits and these (their intersection).
  unsigned bits = 0644;
  // Key files: exactly `bits`, whatever the umask or the file replaced.
  bool exact = false;
};

// An output being written. Nothing is visible under its name until commit(); destroyed without
// commit() it leaves nothing behind.
class OutputFile {
 public:
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  ~OutputFile();

  // Refuses a target that exists and is not a regular file (with or without Overwrite::Yes), and
  // without Overwrite::Yes any existing target. Error texts name the cause; the caller adds the
  // path.
  [[nodiscard]] static std::expected<OutputFile, std::string> create(const std::string& path,
                                                                     Permissions permissions,
                                                                     Overwrite overwrite);

  [[nodiscard]] std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // The bytes at `offset` of the file, whatever was written before; threads may write different
  // parts at once.
  [[nodiscard]] std::expected<void, std::string> write_at(std::uint64_t offset,
                                                          std::span<const std::uint8_t> bytes);

  // Syncs the file, gives it its permission bits and its name, then syncs the folder.
  [[nodiscard]] std::expected<void, std::string> commit();
  // After commit(): takes the name away again, if it still names this file (not one that
  // replaced it meanwhile), for output that must not stay once what was to be shown of it
  // could not be.
  void withdraw() noexcept;

 private:
  struct State;
  explicit OutputFile(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// An output held back in an unnamed temporary file (in $TMPDIR, else /tmp) until it is whole,
// then copied to standard output: for a sealed file whose last piece may still be refused (the
// signature of a key kept in an agent or a token), so that a refusal leaves nothing on the pipe.
class Spool {
 public:
  Spool(Spool&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Spool& operator=(Spool&&) = delete;
  ~Spool();
  [[nodiscard]] static std::expected<Spool, std::string> create();
  // As OutputFile::write_at.
  [[nodiscard]] std::expected<void, std::string> write_at(std::uint64_t offset,
                                                          std::span<const std::uint8_t> bytes);
  // Everything written, in order, to standard output. Errors of standard output say so.
  [[nodiscard]] std::expected<void, std::string> to_stdout();

 private:
  explicit Spool(int fd) noexcept : fd_(fd) {}
  int fd_;
};

// Whether both paths name one file that exists, for an output that must not replace its input.
[[nodiscard]] bool same_file(const std::string& a, const std::string& b) noexcept;

// The whole of `bytes` as a new file at `path`, as OutputFile writes it.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(
    const std::string& path, std::span<const std::uint8_t> bytes, Permissions permissions,
    Overwrite overwrite);

// Writes to standard output, through the same buffer as printf, and flushes it.
[[nodiscard]] std::expected<void, std::string> write_stdout(std::span<const std::uint8_t> bytes);
// Flushes standard output; an error names the cause of any write to it that failed since the
// last call. What could not be written is dropped, so that each failure is reported once.
[[nodiscard]] std::expected<void, std::string> flush_stdout();

}  // namespace orsena::cli
