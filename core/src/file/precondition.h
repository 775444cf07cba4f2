#pragma once
// A call that the file layer's contract rules out (a chunk range past the end of the audio,
// more audio than the digests were sized for) is the caller's fault, never the input's.

namespace orsena::core::file {

// Where the build unwinds, throws std::out_of_range, which the C interface's frame reports as
// an internal failure. A build without unwinding (the WebAssembly module, whose C++ runtime has
// no exception support) writes `what` to the standard error and ends the instance, which the
// binding reports as an internal error.
[[noreturn]] void broken_precondition(const char* what);

}  // namespace orsena::core::file
