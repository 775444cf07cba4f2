#pragma once
// The inputs of a command that takes several files: folders stand for the recordings under them.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace orsena::cli {

// One input: a file to read, or a name that stands for none, and why.
struct Input {
  // As given; for a file found in a folder, the folder's name as given joined with the file's
  // path under it.
  std::string path;
  std::optional<std::string> error;
};

// The names with each folder replaced by the files under it, recursively, whose names end in
// ".wav" in any case, in byte order of their names within each folder. Inside a folder, symbolic
// links to files are followed and links to folders are not, so that no walk runs in a circle.
// A folder that holds no such file, or that cannot be read, is an input with an error.
[[nodiscard]] std::vector<Input> expand_folders(const std::vector<std::string>& names);

// The names listed in the file at `path` ("-" for standard input): separated by NUL bytes when
// it holds any, else one per line. Empty names are skipped, and a listed "-" is the file of that
// name, not standard input.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> read_name_list(
    const std::string& path);

}  // namespace orsena::cli
