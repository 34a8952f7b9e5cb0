# Run by cmake --install: writes the pkg-config file into the prefix being
# installed, naming that prefix (under DESTDIR, still the prefix without it).
get_filename_component(NATIVEUTILS_INSTALLED_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(pc_dir "${nativeutils_pc_libdir}")
if(NOT IS_ABSOLUTE "${pc_dir}")
  set(pc_dir "${NATIVEUTILS_INSTALLED_PREFIX}/${pc_dir}")
endif()
set(pc_file "$ENV{DESTDIR}${pc_dir}/pkgconfig/nativeutils.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${nativeutils_pc_template}" "${pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
