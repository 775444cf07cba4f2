# WebAssembly (wasm32-wasi) with clang-19, Debian's wasi-libc, libc++ and libc++abi for wasm32,
# and lld; libsodium comes from scripts/build-libsodium.sh wasm32-wasi, installed under the build
# folder. Needs what `scripts/setup.sh --wasm` installs.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ORSENA_CROSS_TRIPLE wasm32-wasi)
set(ORSENA_WASM ON)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${ORSENA_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ORSENA_CROSS_TRIPLE})
set(CMAKE_AR llvm-ar-19 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-19 CACHE FILEPATH "")
find_program(CMAKE_NM llvm-nm-19 REQUIRED)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/../platform)
# A module has no dynamic loader: everything links statically, nothing is position-independent.
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Shared by the wasm presets: it depends only on the target and the source package.
set(ORSENA_SODIUM_PREFIX ${CMAKE_SOURCE_DIR}/build/sodium-wasm32-wasi)
# Tests run under Node's WASI, without V8's fast calls into it (see wasi-run.mjs).
find_program(ORSENA_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORSENA_NODE} --no-warnings --no-turbo-fast-api-calls
    ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
