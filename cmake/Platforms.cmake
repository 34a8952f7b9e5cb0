# Reads cmake/platforms.txt, the one list of the jar's platform folders, and
# builds the library for the other platforms of that list.

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/platforms.txt nativeutils_platform_lines REGEX "^[^#]")
set(NATIVEUTILS_PLATFORM_FOLDERS "")
foreach(line IN LISTS nativeutils_platform_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 9)
    message(FATAL_ERROR "cmake/platforms.txt: nine columns expected in \"${line}\"")
  endif()
  list(GET fields 0 folder)
  list(APPEND NATIVEUTILS_PLATFORM_FOLDERS ${folder})
  list(GET fields 1 NATIVEUTILS_PLATFORM_${folder}_ARCHES)
  list(GET fields 2 NATIVEUTILS_PLATFORM_${folder}_LIBC)
  list(GET fields 3 NATIVEUTILS_PLATFORM_${folder}_DEBIAN_ARCH)
  list(GET fields 4 NATIVEUTILS_PLATFORM_${folder}_TRIPLE)
  list(GET fields 6 NATIVEUTILS_PLATFORM_${folder}_LSTAT_BINDING)
  list(GET fields 8 NATIVEUTILS_PLATFORM_${folder}_LXSTAT_VERSION)
endforeach()

set(NATIVEUTILS_TARGET_PLATFORM "" CACHE STRING
  "The folder this build's library is for (empty: the compiler's target, from cmake/platforms.txt)")
set(NATIVEUTILS_PLATFORMS "" CACHE STRING
  "Other folders of cmake/platforms.txt to build and put into the jar, or \"all\"")
set(NATIVEUTILS_ROOTS_DIR "" CACHE PATH
  "Roots unpacked by scripts/platform-roots (for musl-aarch64, and the tests of other processors)")

# The folder for the platform being built for: NATIVEUTILS_TARGET_PLATFORM,
# else the first whose GNU triple matches the compiler's target (gcc -dumpmachine).
function(nativeutils_host_platform out)
  if(NATIVEUTILS_TARGET_PLATFORM)
    if(NOT DEFINED NATIVEUTILS_PLATFORM_${NATIVEUTILS_TARGET_PLATFORM}_TRIPLE)
      message(FATAL_ERROR "NATIVEUTILS_TARGET_PLATFORM: no folder ${NATIVEUTILS_TARGET_PLATFORM} in cmake/platforms.txt")
    endif()
    set(${out} ${NATIVEUTILS_TARGET_PLATFORM} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "-(pc|unknown)-" "-" machine "${machine}")
  string(REGEX REPLACE "^i[3-6]86-" "i686-" machine "${machine}")
  foreach(folder IN LISTS NATIVEUTILS_PLATFORM_FOLDERS)
    if(machine STREQUAL NATIVEUTILS_PLATFORM_${folder}_TRIPLE)
      set(${out} ${folder} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no platform in cmake/platforms.txt builds for ${machine}")
endfunction()

# The folders to build besides the host's: NATIVEUTILS_PLATFORMS, "all" for every one.
function(nativeutils_other_platforms out host)
  if(NATIVEUTILS_PLATFORMS STREQUAL "all")
    set(chosen ${NATIVEUTILS_PLATFORM_FOLDERS})
  else()
    set(chosen ${NATIVEUTILS_PLATFORMS})
  endif()
  list(REMOVE_ITEM chosen ${host})
  foreach(folder IN LISTS chosen)
    if(NOT DEFINED NATIVEUTILS_PLATFORM_${folder}_TRIPLE)
      message(FATAL_ERROR "NATIVEUTILS_PLATFORMS: no folder ${folder} in cmake/platforms.txt")
    endif()
  endforeach()
  set(${out} ${chosen} PARENT_SCOPE)
endfunction()

# The glibc platform of the same processor as a folder: its compiler and
# binutils build the musl library too.
function(nativeutils_glibc_sibling out folder)
  foreach(other IN LISTS NATIVEUTILS_PLATFORM_FOLDERS)
    if(NATIVEUTILS_PLATFORM_${other}_LIBC STREQUAL "glibc" AND
       NATIVEUTILS_PLATFORM_${other}_DEBIAN_ARCH STREQUAL NATIVEUTILS_PLATFORM_${folder}_DEBIAN_ARCH)
      set(${out} ${other} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "cmake/platforms.txt: no glibc platform for the processor of ${folder}")
endfunction()

# The prefix of a platform's GNU tools ("aarch64-linux-gnu-"), empty for the host's processor.
# loongarch64's compiler is only in a newer suite: its tools are those of
# its cross root (scripts/platform-roots DIR cross-loong64-trixie), by path.
function(nativeutils_tool_prefix out folder host)
  nativeutils_glibc_sibling(sibling ${folder})
  if(NATIVEUTILS_PLATFORM_${sibling}_DEBIAN_ARCH STREQUAL NATIVEUTILS_PLATFORM_${host}_DEBIAN_ARCH)
    set(${out} "" PARENT_SCOPE)
  elseif(NATIVEUTILS_PLATFORM_${sibling}_DEBIAN_ARCH STREQUAL "loong64")
    set(root ${NATIVEUTILS_ROOTS_DIR}/cross-loong64-trixie)
    if(NOT EXISTS ${root}/bin/${NATIVEUTILS_PLATFORM_${sibling}_TRIPLE}-g++)
      message(FATAL_ERROR "${folder}: no compiler in ${root}/bin: run scripts/platform-roots DIR "
        "cross-loong64-trixie and set NATIVEUTILS_ROOTS_DIR=DIR")
    endif()
    set(${out} "${root}/bin/${NATIVEUTILS_PLATFORM_${sibling}_TRIPLE}-" PARENT_SCOPE)
  else()
    set(${out} "${NATIVEUTILS_PLATFORM_${sibling}_TRIPLE}-" PARENT_SCOPE)
  endif()
endfunction()

# Where musl's headers and libraries lie for a musl platform: the host's
# musl-dev for its own processor, else a root unpacked by scripts/platform-roots.
function(nativeutils_musl_prefix out folder host)
  set(triple ${NATIVEUTILS_PLATFORM_${folder}_TRIPLE})
  nativeutils_tool_prefix(prefix ${folder} ${host})
  if(prefix STREQUAL "")
    set(root "")
  else()
    set(root ${NATIVEUTILS_ROOTS_DIR}/musl-${NATIVEUTILS_PLATFORM_${folder}_DEBIAN_ARCH})
  endif()
  if(NOT EXISTS ${root}/usr/include/${triple}/stdlib.h)
    message(FATAL_ERROR "${folder}: no musl headers in ${root}/usr/include/${triple}: install musl-dev, or run "
      "scripts/platform-roots DIR musl-${NATIVEUTILS_PLATFORM_${folder}_DEBIAN_ARCH} and set NATIVEUTILS_ROOTS_DIR=DIR")
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Writes a file only when its content changes: a sub-build reads the files
# made here, and rebuilds only when one of its inputs is newer.
function(nativeutils_write_if_changed file content)
  file(WRITE ${file}.new "${content}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()

# What a sub-build reads from the source tree: its build runs when one of
# these changes (or its arguments do), never on a build with nothing new.
function(nativeutils_platform_build_inputs out)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false
    ${PROJECT_SOURCE_DIR}/src/*
    ${PROJECT_SOURCE_DIR}/include/*
    ${PROJECT_SOURCE_DIR}/cmake/*
    ${PROJECT_SOURCE_DIR}/java/*.java
    ${PROJECT_SOURCE_DIR}/java9/*.java
    ${PROJECT_SOURCE_DIR}/tests/platforms/jvmFreeDriver/*
    ${PROJECT_SOURCE_DIR}/tests/support/native/jniFunctions.h)
  set(${out} ${PROJECT_SOURCE_DIR}/CMakeLists.txt ${PROJECT_SOURCE_DIR}/pom.xml ${inputs} PARENT_SCOPE)
endfunction()

# A toolchain file for a platform. A musl build uses the glibc compiler of
# its processor with musl's headers and start files; C++ headers come from
# that compiler (the library uses no C++ library code), and a specs file
# links against musl's libc alone.
function(nativeutils_write_toolchain file folder host)
  nativeutils_tool_prefix(prefix ${folder} ${host})
  find_program(cxx ${prefix}g++ NO_CACHE)
  find_program(cc ${prefix}gcc NO_CACHE)
  if(NOT cxx OR NOT cc)
    nativeutils_glibc_sibling(sibling ${folder})
    message(FATAL_ERROR "${folder}: no compiler ${prefix}g++ (Debian package g++-${NATIVEUTILS_PLATFORM_${sibling}_TRIPLE}; "
      "scripts/install-deps installs it)")
  endif()
  set(content "# Generated by the build from cmake/platforms.txt.\n")
  string(APPEND content "set(CMAKE_SYSTEM_NAME Linux)\n")
  string(APPEND content "set(CMAKE_C_COMPILER ${cc})\nset(CMAKE_CXX_COMPILER ${cxx})\n")
  if(NATIVEUTILS_PLATFORM_${folder}_LIBC STREQUAL "musl")
    set(triple ${NATIVEUTILS_PLATFORM_${folder}_TRIPLE})
    nativeutils_musl_prefix(root ${folder} ${host})
    get_filename_component(dir ${file} DIRECTORY)
    # glibc's C++ configuration header asks __GLIBC_PREREQ, which musl lacks.
    nativeutils_write_if_changed(${dir}/musl-compat.h "#define __GLIBC_PREREQ(major, minor) 0\n")
    file(READ ${root}/usr/lib/${triple}/musl-gcc.specs specs)
    # Paths into the root. Its libc.so lies in lib/ (the host's /lib is
    # /usr/lib), searched first: usr/lib/ has the static libc.a.
    string(REPLACE " /usr/" " ${root}/usr/" specs "${specs}")
    string(REPLACE "-L/usr/lib/${triple}" "-L${root}/lib/${triple} -L${root}/usr/lib/${triple}" specs "${specs}")
    nativeutils_write_if_changed(${dir}/musl-gcc.specs "${specs}")
    execute_process(COMMAND ${cxx} -xc++ -E -v /dev/null
      ERROR_VARIABLE search OUTPUT_QUIET)
    string(REGEX MATCHALL "\n [^\n]*/c\\+\\+/[^\n]*" cxx_dirs "${search}")
    execute_process(COMMAND ${cxx} -print-file-name=include
      OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(flags "-nostdinc")
    foreach(include_dir IN LISTS cxx_dirs)
      string(STRIP "${include_dir}" include_dir)
      string(APPEND flags " -isystem ${include_dir}")
    endforeach()
    string(APPEND flags " -isystem ${root}/usr/include/${triple} -isystem ${gcc_include} -include ${dir}/musl-compat.h")
    string(APPEND content "set(CMAKE_CXX_FLAGS_INIT \"${flags}\")\n")
    string(APPEND content "set(CMAKE_C_FLAGS_INIT \"-nostdinc -isystem ${root}/usr/include/${triple} -isystem ${gcc_include}\")\n")
    # No C++ library: glibc's would be linked otherwise.
    foreach(kind SHARED EXE MODULE)
      string(APPEND content "set(CMAKE_${kind}_LINKER_FLAGS_INIT \"-specs=${dir}/musl-gcc.specs -nodefaultlibs\")\n")
    endforeach()
    string(APPEND content "set(CMAKE_C_STANDARD_LIBRARIES \"-lc -lgcc\")\nset(CMAKE_CXX_STANDARD_LIBRARIES \"-lc -lgcc\")\n")
  endif()
  nativeutils_write_if_changed(${file} "${content}")
endfunction()

# Builds the library for another platform in a build tree of its own
# (BINARY_DIR/platforms/FOLDER, tests off), with that platform's compiler.
# Sets OUT_TARGET to the build's target and OUT_FILE to its library; its
# C driver (tests/platforms/jvmFreeDriver) is NATIVEUTILS_DRIVER_<folder>.
function(nativeutils_add_platform_build folder host out_target out_file)
  include(ExternalProject)
  set(dir ${CMAKE_BINARY_DIR}/platforms/${folder})
  file(MAKE_DIRECTORY ${dir})
  nativeutils_write_toolchain(${dir}/toolchain.cmake ${folder} ${host})
  # Under make, $(MAKE) lets the sub-build share the parent's job slots (a
  # plain cmake --build there finds the jobserver closed and warns).
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_command $(MAKE) nativeutils nativeutils_driver)
  else()
    set(build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target nativeutils nativeutils_driver)
  endif()
  ExternalProject_Add(nativeutils_${folder}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}/build
    PREFIX ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${dir}/toolchain.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DNATIVEUTILS_TARGET_PLATFORM=${folder}
      -DNATIVEUTILS_WERROR=${NATIVEUTILS_WERROR}
      -DBUILD_TESTING=OFF
      -DNATIVEUTILS_BUILD_DRIVER=ON
      -DJAVA_HOME=${JAVA_HOME}
    BUILD_COMMAND ${build_command}
    BUILD_ALWAYS OFF
    BUILD_BYPRODUCTS ${dir}/build/libnativeutils.so ${dir}/build/nativeutils-driver
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD OFF)
  nativeutils_platform_build_inputs(inputs)
  file(GLOB toolchain_files ${dir}/toolchain.cmake ${dir}/musl-*)
  ExternalProject_Add_StepDependencies(nativeutils_${folder} build ${inputs} ${toolchain_files})
  set(${out_target} nativeutils_${folder} PARENT_SCOPE)
  set(${out_file} ${dir}/build/libnativeutils.so PARENT_SCOPE)
  set(NATIVEUTILS_DRIVER_${folder} ${dir}/build/nativeutils-driver PARENT_SCOPE)
endfunction()

# How the library of a platform reaches lstat, as a C header: where the
# binding is an old glibc's __lxstat or __lxstat64, NATIVEUTILS_LXSTAT names
# it (NATIVEUTILS_LXSTAT_NAME and NATIVEUTILS_LXSTAT_VERSION as text),
# NATIVEUTILS_LXSTAT_SYMVER binds it to its version and
# NATIVEUTILS_STAT_VERSION is the stat version it is passed; a plain lstat
# defines nothing.
function(nativeutils_write_lstat_binding file folder)
  set(binding ${NATIVEUTILS_PLATFORM_${folder}_LSTAT_BINDING})
  set(content "// Generated by the build from cmake/platforms.txt (${folder}: ${binding}).\n")
  if(binding MATCHES "^(__lxstat(64)?)@(GLIBC_[0-9.]+)$")
    set(symbol ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_3})
    if(NOT NATIVEUTILS_PLATFORM_${folder}_LXSTAT_VERSION MATCHES "^[0-9]+$")
      message(FATAL_ERROR "cmake/platforms.txt: ${folder} binds lstat to ${binding} but gives no stat version")
    endif()
    string(APPEND content "#define NATIVEUTILS_LXSTAT ${symbol}\n"
      "#define NATIVEUTILS_LXSTAT_NAME \"${symbol}\"\n"
      "#define NATIVEUTILS_LXSTAT_VERSION \"${version}\"\n"
      "#define NATIVEUTILS_LXSTAT_SYMVER \".symver ${symbol},${binding}\"\n"
      "#define NATIVEUTILS_STAT_VERSION ${NATIVEUTILS_PLATFORM_${folder}_LXSTAT_VERSION}\n")
  elseif(NOT NATIVEUTILS_PLATFORM_${folder}_LXSTAT_VERSION STREQUAL "-")
    message(FATAL_ERROR "cmake/platforms.txt: ${folder} binds lstat to ${binding}, which takes no stat version")
  endif()
  nativeutils_write_if_changed(${file} "${content}")
endfunction()

# The loader's table, as Java source.
function(nativeutils_write_platform_table file bundled)
  set(NATIVEUTILS_PLATFORM_ROWS "")
  foreach(folder IN LISTS NATIVEUTILS_PLATFORM_FOLDERS)
    string(APPEND NATIVEUTILS_PLATFORM_ROWS
      "        + \"${folder} ${NATIVEUTILS_PLATFORM_${folder}_ARCHES} ${NATIVEUTILS_PLATFORM_${folder}_LIBC}\\n\"\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" NATIVEUTILS_PLATFORM_ROWS "${NATIVEUTILS_PLATFORM_ROWS}")
  list(JOIN bundled "," NATIVEUTILS_BUNDLED_ROWS)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PlatformTable.java.in ${file} @ONLY)
endfunction()
