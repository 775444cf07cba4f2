#pragma once
// Reading the orsena tool's inputs: recordings are read a piece at a time, never mapped. Key
// files are read by key_files.h, outputs written by output.h.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "crypto/secret_key.h"
#include "file/engine.h"
#include "system/file_source.h"
#include "wav/wav.h"
#include "input_limits.h"

namespace orsena::cli {

// The largest RIFF file: the 8-byte header and a RIFF size of 2^32 - 1 bytes. A larger input is
// refused before it is read.
inline constexpr std::uint64_t kMaxWavBytes = (std::uint64_t{1} << 32) + 7;

// The name that stands for standard input, and how it is shown.
inline constexpr const char* kStandardInput = "-";
// `path` as messages and the text reports name it: "standard input" for "-".
[[nodiscard]] std::string input_name(const std::string& path);

class LiveRecording;

// A recording opened to be read a piece at a time (FileSource): a regular file where it lies,
// anything else (a pipe, a device) first copied, up to kMaxStreamedBytes, into an anonymous file
// in memory.
class Recording {
 public:
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  Recording(Recording&& other) noexcept;
  Recording& operator=(Recording&&) = delete;
  ~Recording();

  // Error text names the cause; the caller adds the path. "-" is standard input. With
  // `watch_writers`, a regular file is read under a read lease (FileSource::watch_writers()):
  // for what is sealed or verified, not for what is only shown.
  [[nodiscard]] static std::expected<Recording, std::string> open(const std::string& path,
                                                                  bool watch_writers = false);

  [[nodiscard]] FileSource& source() noexcept { return *source_; }
  // The file's permission bits, which a file made from it inherits.
  [[nodiscard]] unsigned permissions() const noexcept { return permissions_; }

 private:
  friend std::expected<std::variant<Recording, LiveRecording>, std::string> open_to_seal(
      const std::string& path);
  Recording(int fd, const struct stat& st, unsigned permissions);
  // A copy in memory of the rest of `fd`, a pipe or a device, after `read`, what was read of it.
  [[nodiscard]] static std::expected<Recording, std::string> copy_to_memory(
      int fd, core::bytes::View read, unsigned permissions);
  int fd_;
  unsigned permissions_;
  std::unique_ptr<FileSource> source_;
};

// A recording read from a pipe or a device while it is being written: its header carries the
// placeholder sizes of a writer that cannot go back to fill them in (wav::read_stream_head()),
// so it is sealed as it arrives, never held whole.
class LiveRecording final : public core::file::LiveSource {
 public:
  LiveRecording(const LiveRecording&) = delete;
  LiveRecording& operator=(const LiveRecording&) = delete;
  LiveRecording(LiveRecording&& other) noexcept;
  LiveRecording& operator=(LiveRecording&&) = delete;
  ~LiveRecording() override;

  // The bytes before the audio.
  [[nodiscard]] core::bytes::View head() const noexcept override;
  // What the reader says of the head: the format, and where a seal chunk in front of the audio is.
  [[nodiscard]] const core::wav::Layout& layout() const noexcept { return layout_; }
  // The permission bits of the pipe or device, which the sealed file inherits.
  [[nodiscard]] unsigned permissions() const noexcept { return permissions_; }
  // The next bytes of the audio into `buf`, as many as have come (at least one), or 0 at the end
  // of the stream. Error texts name the cause.
  [[nodiscard]] std::expected<std::size_t, std::string> read(std::span<std::uint8_t> buf) override;

 private:
  friend std::expected<std::variant<Recording, LiveRecording>, std::string> open_to_seal(
      const std::string& path);
  LiveRecording(int fd, std::vector<std::uint8_t> read, std::size_t head_len,
                const core::wav::Layout& layout, unsigned permissions) noexcept;
  int fd_;
  std::vector<std::uint8_t> read_;  // the head, and what came with it of the audio
  std::size_t head_len_;
  std::size_t given_;  // of read_, up to where the audio in it has been handed out
  core::wav::Layout layout_;
  unsigned permissions_;
};

// What seal reads: a recording as Recording::open() opens it or, from a pipe or a device whose
// header is streamed, a live one. Error text names the cause; the caller adds the path.
[[nodiscard]] std::expected<std::variant<Recording, LiveRecording>, std::string> open_to_seal(
    const std::string& path);

// What a file that is not a regular one is, for messages: "a FIFO", "a character device", ...
[[nodiscard]] const char* file_kind(mode_t mode) noexcept;

// 32 bytes from the operating system's random source.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> random_key();

}  // namespace orsena::cli
