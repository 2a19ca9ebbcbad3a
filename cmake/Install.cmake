# cmake --install: the command to bin/ (component runtime); the libraries, their headers under
# include/orvane/ and the CMake package files (component development), so that a consumer's
# find_package(orvane) gives the orvane::<folder> targets.
include(CMakePackageConfigHelpers)

if(TARGET orvane)
  install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane)
install(EXPORT orvaneTargets NAMESPACE orvane:: DESTINATION ${ORVANE_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DIR})
# Before 1.0 a minor version may break the interfaces.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orvaneConfig.cmake ${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
  DESTINATION ${ORVANE_CMAKE_DIR} COMPONENT development)

if(NOT PROJECT_IS_TOP_LEVEL)
  return()  # packaging is the top-level project's business
endif()

# cpack -G DEB: orvane_<version>_amd64.deb holds the command (once apps/orvane exists) and
# orvane-dev_<version>_amd64.deb the libraries, headers and CMake package.
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane developers")
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reviews a project's source code with a large language model")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME orvane)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
# The shared libraries the command links are found by dpkg-shlibdeps; the review also lists files
# through git and reaches the model over HTTPS.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "git, ca-certificates")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME orvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libboost1.81-dev, libssl-dev, libicu-dev, libpcre2-dev, nlohmann-json3-dev, pkg-config")
if(TARGET orvane)
  set(CPACK_COMPONENTS_ALL runtime development)
else()
  set(CPACK_COMPONENTS_ALL development)
endif()
include(CPack)
