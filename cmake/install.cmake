# Installs the library as a host program uses it: the header, the shared
# library with its SONAME links, a pkg-config file and a CMake package that
# gives the imported target morvix::morvix. Included where the morvix target
# is defined.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(morvix_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/morvix)
set(morvix_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS morvix EXPORT morvixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT Runtime
          NAMELINK_COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/morvix/morvix.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvix
  COMPONENT Development)

# CMake package: find_package(morvix) and target_link_libraries(... morvix::morvix).
install(EXPORT morvixTargets
  NAMESPACE morvix::
  DESTINATION ${morvix_config_dir}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/morvixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morvixConfig.cmake
  INSTALL_DESTINATION ${morvix_config_dir})
# The SONAME carries the major version, and so does compatibility.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvixConfig.cmake
              ${PROJECT_BINARY_DIR}/morvixConfigVersion.cmake
  DESTINATION ${morvix_config_dir}
  COMPONENT Development)

# pkg-config file. Its paths are relative to the file itself, so it stays
# right for whatever prefix `cmake --install --prefix` or a package puts it
# under; absolute install directories are written as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(MORVIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/${morvix_pc_dir}" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(MORVIX_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MORVIX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MORVIX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvix.pc.in
  ${PROJECT_BINARY_DIR}/morvix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvix.pc
  DESTINATION ${morvix_pc_dir}
  COMPONENT Development)
