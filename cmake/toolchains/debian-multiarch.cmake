# What a cross build against Debian's multiarch packages needs, whatever the Arm target: the
# toolchain files of the targets set CMAKE_SYSTEM_PROCESSOR and ORSENA_CROSS_TRIPLE, then include
# this.
set(CMAKE_C_COMPILER ${ORSENA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORSENA_CROSS_TRIPLE}-g++)
# The export check reads the library's dynamic symbols with the binutils of the target.
find_program(CMAKE_NM ${ORSENA_CROSS_TRIPLE}-nm REQUIRED)

# Debian multiarch is its own sysroot: the target's libraries sit beside the amd64 ones under
# /usr, and the compiler's library architecture (ORSENA_CROSS_TRIPLE) steers find_library and
# find_package to them. Putting the target's CMake packages first keeps an amd64 GTest from ever
# being picked up.
list(PREPEND CMAKE_PREFIX_PATH /usr/lib/${ORSENA_CROSS_TRIPLE}/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ORSENA_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Executables run under qemu: try_run, gtest_discover_tests and every add_test whose command is
# a target go through this. -L / makes the guest use the target's loader, libc, libstdc++ and
# libsodium of the multiarch packages, one consistent set. (-L /usr/${ORSENA_CROSS_TRIPLE} would
# pair the cross toolchain's loader with the multiarch libc, two builds of glibc in one process, since
# libsodium and its libc only exist in /usr/lib/${ORSENA_CROSS_TRIPLE}.)
find_program(ORSENA_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORSENA_QEMU} -L /)
