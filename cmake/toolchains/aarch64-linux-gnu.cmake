# Cross build for 64-bit Arm Linux on a Debian x86-64 machine; tests run under qemu-user.
# Needs what `scripts/setup.sh --arm64` installs: Debian's aarch64 cross compiler and the
# arm64 multiarch packages (libsodium, GoogleTest, the C and C++ runtimes) in
# /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ORSENA_CROSS_TRIPLE aarch64-linux-gnu)

include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
