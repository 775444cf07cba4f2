# The core's tests in the WebAssembly build (preset wasm-tests), run under Node's WASI:
# GoogleTest built for the target from the source Debian ships with libgtest-dev, without
# threads or exceptions, which the target's C++ runtime lacks.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
target_compile_definitions(gtest PUBLIC GTEST_HAS_EXCEPTIONS=0 GTEST_HAS_STREAM_REDIRECTION=0)
# What a throw expression calls, ending the program as the module's does.
add_library(orsena_no_unwinding OBJECT ${PROJECT_SOURCE_DIR}/ffi/src/boundary/no_unwinding.cc)
target_link_libraries(gtest PUBLIC orsena_no_unwinding)
include(GoogleTest)
# The tests' options name GCC's warnings too. The tests are written for GCC's -Wconversion, which
# in C++ leaves out the sign conversions clang's includes, and build their fixtures from 64-bit
# sizes: on this 32-bit target those narrowings are of small values the fixtures chose. The
# library itself builds with every warning as an error here too.
include(OrsenaTesting)
add_subdirectory(tests/support)
add_subdirectory(core/tests)
get_property(core_tests DIRECTORY core/tests PROPERTY BUILDSYSTEM_TARGETS)
foreach(t IN LISTS core_tests)
  target_compile_options(${t} PRIVATE -Wno-unknown-warning-option -Wno-shorten-64-to-32 -Wno-sign-conversion)
endforeach()
