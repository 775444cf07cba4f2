#pragma once
// The exit status of every command.


namespace orsena::cli {

// Exit status of `orsena verify` and of every command on failure.
enum Exit : int {
  kVerified = 0,
  kAlertOrWarning = 1,
  kUnsealed = 2,
  kUsageOrFileError = 3,
};

}  // namespace orsena::cli
