#pragma once
// The commands, each run with the arguments after its name.

#include <string>
#include <vector>

namespace orsena::cli {

using Command = int (*)(const std::vector<std::string>& args);

int keygen_command(const std::vector<std::string>& args);
int pubkey_command(const std::vector<std::string>& args);
int seal_command(const std::vector<std::string>& args);
int verify_command(const std::vector<std::string>& args);
int inspect_command(const std::vector<std::string>& args);
int demo_command(const std::vector<std::string>& args);
int contacts_command(const std::vector<std::string>& args);
int cut_command(const std::vector<std::string>& args);

}  // namespace orsena::cli
