#pragma once
// The commands, each run with what the options after its name gave (run_command reads them).

#include "rows/command_line.h"

namespace orsena::cli {

int keygen_command(const CommandLine& given);
int pubkey_command(const CommandLine& given);
int seal_command(const CommandLine& given);
int verify_command(const CommandLine& given);
int inspect_command(const CommandLine& given);
int demo_command(const CommandLine& given);
int contacts_command(const CommandLine& given);
int cut_command(const CommandLine& given);

}  // namespace orsena::cli
