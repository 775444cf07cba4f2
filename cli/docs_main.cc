// Writes the manual page and the bash completion that the build installs beside the tool:
// orsena_docs MAN_PAGE COMPLETION.

#include <cstdio>
#include <string>

#include "commands/command_docs.h"
#include "words/manual.h"

namespace {

bool write_file(const char* path, const std::string& text) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orsena_docs MAN_PAGE COMPLETION\n");
    return 2;
  }
  if (!write_file(argv[1], orsena::cli::manual_page(ORSENA_VERSION, orsena::cli::tool_doc(),
                                                           orsena::cli::command_docs())) ||
      !write_file(argv[2], orsena::cli::bash_completion(orsena::cli::command_docs()))) {
    std::perror("orsena_docs");
    return 1;
  }
  return 0;
}
