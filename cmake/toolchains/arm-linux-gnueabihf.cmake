# Cross build for 32-bit Arm Linux (Debian's armhf: Armv7-A, hard float) on a Debian x86-64
# machine; tests run under qemu-user. Needs what `scripts/setup.sh --armhf` installs: Debian's
# arm-linux-gnueabihf cross compiler and the armhf multiarch packages (libsodium, GoogleTest, the
# C and C++ runtimes) in /usr/lib/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ORSENA_CROSS_TRIPLE arm-linux-gnueabihf)

include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
