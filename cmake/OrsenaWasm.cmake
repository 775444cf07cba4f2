# The WebAssembly build (cmake/toolchains/wasm32-wasi.cmake): libsodium built for the target from
# Debian's source before it is looked for, and no position-independent code, as a module is
# linked whole.
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-libsodium.sh ${ORSENA_CROSS_TRIPLE} ${ORSENA_SODIUM_PREFIX}
  RESULT_VARIABLE sodium_result)
if(NOT sodium_result EQUAL 0)
  message(FATAL_ERROR "scripts/build-libsodium.sh ${ORSENA_CROSS_TRIPLE} failed (${sodium_result})")
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${ORSENA_SODIUM_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Debian's C++ runtime for wasm32 has no exception support: nothing can unwind (see
# file/precondition.h and ffi/src/boundary/no_unwinding.cc).
add_compile_definitions(ORSENA_NO_UNWINDING=1)
# wasm-ld's default stack is 64 KiB, below which nothing traps: a deeper call would write over
# the module's data. Tests keep tables of cases on the stack; 1 MiB serves them and the library.
add_link_options(-Wl,-z,stack-size=1048576)
# The module comes in two variants, one for engines with WebAssembly SIMD (the multi-lane SHA-256
# kernel) and one without; preset wasm-simd builds the first.
option(ORSENA_WASM_SIMD "Build the module variant with the SIMD SHA-256 kernel" OFF)
