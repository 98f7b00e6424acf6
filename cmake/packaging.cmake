# packaging.cmake -- how velk is installed and packaged.
#
#   cmake --install <build> --prefix <prefix>
#
# puts into <prefix>: LIBDIR/libvelk.so.1.0.0 and libvantor.so.1.0.0 with
# their SONAME and development links; include/velk.h, vantor.h and the
# Fortran module source velk.f90; bin/velk; share/man/man1/velk.1;
# share/bash-completion/completions/velk; the CMake
# package (LIBDIR/cmake/velk: find_package(velk) -> velk::velk) and the
# pkg-config file (LIBDIR/pkgconfig/velk.pc); the host guide and the
# examples under share/doc/velk.  LIBDIR is GNUInstallDirs' (lib, or the
# multiarch directory lib/<triplet> for the prefix /usr on Debian).
# Nothing installed holds an absolute path, so the installed tree may be
# moved -- unless VELK_RELOCATABLE_PKGCONFIG is OFF, as for a system
# install, where velk.pc names the prefix itself.  The Debian packages are
# made from debian/ (scripts/deb.sh).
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
# The bash completion script, where bash-completion looks for it by the
# command's name; debian/rules puts it in the velk package.
install(FILES ${PROJECT_SOURCE_DIR}/completion/velk.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velk)
install(FILES ${PROJECT_SOURCE_DIR}/docs/hosts.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The rules of the tools, which their --help and the manual page sum up.
install(FILES ${PROJECT_SOURCE_DIR}/docs/expand.md ${PROJECT_SOURCE_DIR}/docs/interchange.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
# A relocatable velk.pc finds the prefix from its own place, so that it is
# right in any prefix, in a staging root and after the tree is moved.  A
# system install names the prefix itself, so that pkg-config prints plain
# paths (and leaves out the system's own, /usr/include and the multiarch
# library directory).
option(VELK_RELOCATABLE_PKGCONFIG "velk.pc finds the prefix from its own place" ON)
if(VELK_RELOCATABLE_PKGCONFIG)
  file(RELATIVE_PATH _velk_pc_to_prefix
    ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" _velk_pc_to_prefix "${_velk_pc_to_prefix}")
  set(VELK_PC_PREFIX "\${pcfiledir}/${_velk_pc_to_prefix}")
else()
  set(VELK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.pc.in ${PROJECT_BINARY_DIR}/velk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velk.pc DESTINATION ${VELK_PKGCONFIG_DIR})
