#pragma once
// Reading the orsena tool's inputs: recordings are mapped whole (or read whole when they cannot
// be mapped), key files read whole. Outputs are written by output.h.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "crypto/secret_key.h"

namespace orsena::cli {

// A whole file in memory, mapped read-only when possible.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
  // The file's permission bits, which a file made from it inherits.
  [[nodiscard]] unsigned permissions() const noexcept { return permissions_; }

  // Error text names the cause; the caller adds the path.
  [[nodiscard]] static std::expected<InputFile, std::string> open(const std::string& path);

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  unsigned permissions_ = 0644;
  std::vector<std::uint8_t> owned_;
};

// A key file holds exactly 32 raw bytes.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> read_key_file(
    const std::string& path);

// 32 bytes from the operating system's random source.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> random_key();

}  // namespace orsena::cli
