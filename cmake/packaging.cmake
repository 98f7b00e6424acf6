# packaging.cmake -- how velk is installed and packaged.
#
#   cmake --install <build> --prefix <prefix>
#
# puts into <prefix>: lib/libvelk.so.1.0.0 and libvantor.so.1.0.0 with
# their SONAME and development links; include/velk.h, vantor.h and the
# Fortran module source velk.f90; bin/velk; share/man/man1/velk.1; the CMake
# package (lib/cmake/velk: find_package(velk) -> velk::velk) and the
# pkg-config file (lib/pkgconfig/velk.pc); the host guide and the examples
# under share/doc/velk.  Nothing installed holds an absolute path, so the
# installed tree may be moved.  A top-level build also sets up CPack to
# make a Debian package of the same files (cpack -G DEB).
include(CMakePackageConfigHelpers)

set(VELK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velk)
set(VELK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Fortran interface is a source file that a host compiles with its own
# sources (module files are private to one compiler version).  This name is
# the same when velk is a subproject and when it is found as a package.
set(velk_FORTRAN_MODULE ${PROJECT_SOURCE_DIR}/include/velk.f90
  CACHE INTERNAL "Source of the Fortran interface module of velk")

# --- Libraries, headers, the host ------------------------------------------
install(TARGETS velk vantor EXPORT velkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/velk.h
  ${PROJECT_SOURCE_DIR}/include/velk.f90
  ${PROJECT_SOURCE_DIR}/vantor/include/vantor.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The host finds the libraries from wherever the tree is installed.
file(RELATIVE_PATH _velk_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(velk_host PROPERTIES INSTALL_RPATH "\$ORIGIN/${_velk_bin_to_lib}")
install(TARGETS velk_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/docs/velk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/hosts.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- CMake package -----------------------------------------------------------
install(EXPORT velkTargets NAMESPACE velk:: FILE velkTargets.cmake DESTINATION ${VELK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velkConfig.cmake
  INSTALL_DESTINATION ${VELK_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
# A new major version changes the ABI (the SONAME); minor versions add to it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velkConfig.cmake ${PROJECT_BINARY_DIR}/velkConfigVersion.cmake
  DESTINATION ${VELK_CMAKE_DIR})

# --- pkg-config --------------------------------------------------------------
# The prefix is found from the .pc file's own place, so that it is right in
# any prefix, in a staging root and after the tree is moved.
file(RELATIVE_PATH VELK_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VELK_PC_TO_PREFIX "${VELK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.pc.in ${PROJECT_BINARY_DIR}/velk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velk.pc DESTINATION ${VELK_PKGCONFIG_DIR})

# --- Debian package ------------------------------------------------------------
# (PROJECT_IS_TOP_LEVEL needs CMake 3.21.)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(VELK_PACKAGE_MAINTAINER "velk developers <velk@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME velk)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: library, header and librarian")
  set(CPACK_PACKAGE_DESCRIPTION
    "velk keeps an insert library: one file of fixed 80-column text records holding named text
inserts and their directory.  This package holds the shared library libvelk with its C header
and Fortran interface module, the host's data-management library libvantor, the librarian
velk and its manual page.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELK_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  # A shlibs file for the two shared libraries (CPack then also runs
  # ldconfig after installation and removal).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
