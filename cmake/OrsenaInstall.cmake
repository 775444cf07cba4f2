# Installs the C header, the shared library (versioned, with a soname), the orsena tool, a
# pkg-config file and a CMake package config exporting orsena::ffi.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS orsena_ffi EXPORT orsenaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/ffi/include/orsena_ffi.h ${PROJECT_SOURCE_DIR}/ffi/include/orsena_ext.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET orsena)
  install(TARGETS orsena RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT orsenaTargets NAMESPACE orsena:: FILE orsenaTargets.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orsena)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orsenaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orsenaConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orsena)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orsenaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orsenaConfig.cmake ${PROJECT_BINARY_DIR}/orsenaConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/orsena)

# The .pc file finds the prefix from its own place, so `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH ORSENA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/orsena.pc.in ${PROJECT_BINARY_DIR}/orsena.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orsena.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
