// The C side of the bindings' benchmark, driven by run.py: verify_wav and decide called through
// the C interface exactly as a C program calls them, one request per line of standard input,
// each answered with a line of seconds: "verify" with the best of three calls, "decide N" with
// the time per call of the best of three runs of N calls. The Python and Kotlin sides answer the
// same requests through their bindings, so the driver compares the three at the same moment.
//
//   bindings_bench_c FILE.wav      then lines "verify" or "decide N" on standard input

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/sha256x/kernels.h"
#include "orsena_ffi.h"

namespace {

// The circle key and identifier run.py seals the recording with.
constexpr std::uint8_t kKeyFirstByte = 0x40;
constexpr std::uint32_t kKeyId = 7;

void put_be32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

ByteBuffer buffer_of(const std::vector<std::uint8_t>& bytes) {
  CallStatus status{};
  ByteBuffer buf = ffi_orsena_ffi_buffer_alloc(bytes.size(), &status);
  std::memcpy(buf.data, bytes.data(), bytes.size());
  return buf;
}

// verify_wav as a C caller makes it: the file copied into its argument buffer, the Trust
// encoded, the call, the Report released.
double verify(const std::vector<std::uint8_t>& wav, const std::vector<std::uint8_t>& trust) {
  const auto start = std::chrono::steady_clock::now();
  CallStatus status{};
  ByteBuffer arg = ffi_orsena_ffi_buffer_alloc(4 + wav.size(), &status);
  put_be32(arg.data, static_cast<std::uint32_t>(wav.size()));
  std::memcpy(arg.data + 4, wav.data(), wav.size());
  ByteBuffer report = bind_orsena_ffi_fn_func_verify_wav(arg, buffer_of(trust), &status);
  if (status.code != CALL_SUCCESS) std::abort();
  ffi_orsena_ffi_buffer_free(report, &status);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double decide_each(long n) {
  const std::vector<std::uint8_t> check = {0, 0, 0, 4};  // Absent
  const std::vector<std::uint8_t> contact = {1, 1, 0};   // always seals, not strict
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    CallStatus status{};
    ByteBuffer verdict =
        bind_orsena_ffi_fn_func_decide(buffer_of(check), buffer_of(contact), &status);
    ffi_orsena_ffi_buffer_free(verdict, &status);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(n);
}

template <typename F>
double best_of_three(F run) {
  return std::min({run(), run(), run()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bindings_bench_c FILE.wav\n");
    return 3;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> wav{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::uint8_t> trust = {1, 0, 0, 0, 32};
  for (int i = 0; i < 32; ++i) trust.push_back(static_cast<std::uint8_t>(kKeyFirstByte + i));
  trust.resize(trust.size() + 4);
  put_be32(trust.data() + trust.size() - 4, kKeyId);
  trust.push_back(0);

  std::printf("kernel %s\n",
              std::string(orsena::core::crypto::sha256x::active_kernel().name).c_str());
  verify(wav, trust);  // the first call meets fresh pages
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    long n = 0;
    if (std::strncmp(line, "verify", 6) == 0) {
      std::printf("%.9f\n", best_of_three([&] { return verify(wav, trust); }));
    } else if (std::sscanf(line, "decide %ld", &n) == 1 && n > 0) {
      std::printf("%.9f\n", best_of_three([&] { return decide_each(n); }));
    } else {
      return 3;
    }
    std::fflush(stdout);
  }
  return 0;
}
