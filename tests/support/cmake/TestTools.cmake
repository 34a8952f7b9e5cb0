# What the tests run on, declared once: the JDKs, JUnit, and how a part of
# the suite that cannot run says so. Included by tests/CMakeLists.txt (and by
# fuzz/ and bench/ through it); every area reads these variables.

# --- JDKs ----------------------------------------------------------------------
# JDK 17 is the one the build found (the library is compiled against its
# headers); JDK 25 is optional. Each tests area runs on every JDK listed in
# NATIVEUTILS_TEST_JDKS.
get_filename_component(nativeutils_found_jdk "${JAVA_JVM_LIBRARY}" DIRECTORY)
get_filename_component(nativeutils_found_jdk "${nativeutils_found_jdk}/../.." ABSOLUTE)
set(NATIVEUTILS_JDK17_HOME ${nativeutils_found_jdk} CACHE PATH "JDK 17 for the tests")
set(NATIVEUTILS_JDK25_HOME /usr/lib/jvm/temurin-25-jdk-amd64 CACHE PATH "JDK 25 for the tests")

# --- The tests' temporary folder -------------------------------------------------
# Tests write only inside the build folder: ctest makes NATIVEUTILS_TEST_TMPDIR
# (open to every user, as /tmp is: some tests run as nobody) and gives it to
# every test as TMPDIR. Every JVM a test starts gets it as java.io.tmpdir,
# and writes no performance data file into /tmp (NATIVEUTILS_TEST_JVM_OPTIONS,
# also in each JDK's options below). GoogleTest 1.12's death tests keep the
# child's output in /tmp: a test that expects a crash forks by itself.
set(NATIVEUTILS_TEST_TMPDIR ${CMAKE_BINARY_DIR}/tests/tmp)
set(NATIVEUTILS_TEST_JVM_OPTIONS -Djava.io.tmpdir=${NATIVEUTILS_TEST_TMPDIR} -XX:-UsePerfData)
set(nativeutils_tmpdir_script ${CMAKE_BINARY_DIR}/tests/testTmpdir.cmake)
file(CONFIGURE OUTPUT ${nativeutils_tmpdir_script} CONTENT [[
file(MAKE_DIRECTORY "@NATIVEUTILS_TEST_TMPDIR@")
execute_process(COMMAND chmod 1777 "@NATIVEUTILS_TEST_TMPDIR@")
set(ENV{TMPDIR} "@NATIVEUTILS_TEST_TMPDIR@")
# Maven's JVM too writes no performance-data file into /tmp.
set(ENV{MAVEN_OPTS} "$ENV{MAVEN_OPTS} -XX:-UsePerfData")
]] @ONLY)
# The tests that start processes as another user (uid 65534) hand them
# copies of what they run in this folder, which a build inside a folder
# closed to others (a 0700 home, a mktemp -d folder) hides from them. Such a
# test's command starts with NATIVEUTILS_REACH_TMPDIR: in a private mount
# namespace of the test's own, each closed folder above is covered by one
# that others may search and that shows the same files
# (tests/support/shell/reachable.sh); nothing on disk changes.
set(NATIVEUTILS_REACH_TMPDIR ${CMAKE_CURRENT_LIST_DIR}/../shell/reachable.sh ${NATIVEUTILS_TEST_TMPDIR})
# A test whose JVM runs under a charset that cannot name every byte (US-ASCII;
# ISO-8859-1 hands paths to a shell in bytes of its own) starts with
# NATIVEUTILS_ASCII_BUILD: where the build folder's path holds a byte outside
# ASCII, the test sees it at an ASCII path, in a private mount namespace of
# its own (tests/support/shell/asciiBuild.sh; it skips, saying why, where
# none may be made). Its exit status 77 is a skip.
set(NATIVEUTILS_ASCII_BUILD ${CMAKE_CURRENT_LIST_DIR}/../shell/asciiBuild.sh ${CMAKE_BINARY_DIR})
#   nativeutils_closed_build_test(TEST COMMAND...) registers TEST_closed_build:
#   TEST's COMMAND as registered, with the build folder closed to others
#   (and TEST's properties). One for each way the tests hand files to
#   another user; the whole suite from a closed folder is CI's run from a
#   clone in a 0700 folder.
set(nativeutils_reachable_test ${CMAKE_CURRENT_LIST_DIR}/../shell/reachableTest.sh)
function(nativeutils_closed_build_test test)
  add_test(NAME ${test}_closed_build
    COMMAND ${nativeutils_reachable_test} closed_build ${CMAKE_BINARY_DIR} ${NATIVEUTILS_TEST_TMPDIR} ${ARGN})
  foreach(property IN ITEMS ENVIRONMENT LABELS TIMEOUT)
    get_test_property(${test} ${property} value)
    if(value)
      set_tests_properties(${test}_closed_build PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  get_test_property(${test} FAIL_REGULAR_EXPRESSION fail)
  set_tests_properties(${test}_closed_build PROPERTIES SKIP_RETURN_CODE 77 FAIL_REGULAR_EXPRESSION "${fail};FAIL:")
endfunction()
# Read by ctest in the build folder, and in the folder of each area that includes this file.
foreach(dir IN ITEMS ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(nativeutils_test_includes DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
  if(NOT nativeutils_tmpdir_script IN_LIST nativeutils_test_includes)
    set_property(DIRECTORY ${dir} APPEND PROPERTY TEST_INCLUDE_FILES ${nativeutils_tmpdir_script})
  endif()
endforeach()

# The feature releases the tests key on, each named once with its meaning;
# shell tests read them from NATIVEUTILS_JDK_RELEASES_ENV, Java tests from
# the generated class JdkReleases.
#  - --enable-native-access is a standard option (before, only the incubating
#    foreign API knew it):
set(NATIVEUTILS_NATIVE_ACCESS_OPTION_JDK 22)
#  - loading a library from the class path without native access enabled
#    prints a warning:
set(NATIVEUTILS_NATIVE_ACCESS_WARNING_JDK 24)
#  - --illegal-native-access (allow, warn, deny) exists:
set(NATIVEUTILS_ILLEGAL_NATIVE_ACCESS_JDK 24)
#  - memory access through sun.misc.Unsafe (JMH's) prints a warning unless
#    --sun-misc-unsafe-memory-access=allow:
set(NATIVEUTILS_UNSAFE_MEMORY_ACCESS_WARNING_JDK 24)
#  - no security manager can be enabled (-Djava.security.manager stops the VM):
set(NATIVEUTILS_NO_SECURITY_MANAGER_JDK 24)
set(NATIVEUTILS_JDK_RELEASES_ENV
  NATIVE_ACCESS_OPTION_JDK=${NATIVEUTILS_NATIVE_ACCESS_OPTION_JDK}
  NATIVE_ACCESS_WARNING_JDK=${NATIVEUTILS_NATIVE_ACCESS_WARNING_JDK}
  ILLEGAL_NATIVE_ACCESS_JDK=${NATIVEUTILS_ILLEGAL_NATIVE_ACCESS_JDK})
set(NATIVEUTILS_JDK_RELEASES_JAVA ${CMAKE_BINARY_DIR}/tests/generated-java/com/qel/yoz/common/core/utils/JdkReleases.java)
configure_file(${CMAKE_CURRENT_LIST_DIR}/JdkReleases.java.in ${NATIVEUTILS_JDK_RELEASES_JAVA} @ONLY)

# Every native method called, each answer checked, a method without a call
# named: the programs that stand in for a user's compile it beside their own.
set(NATIVEUTILS_EVERY_NATIVE_METHOD_JAVA ${CMAKE_CURRENT_LIST_DIR}/../java/nativecalls/EveryNativeMethod.java)

set(NATIVEUTILS_TEST_JDKS "")
foreach(jdk 17 25)
  set(home ${NATIVEUTILS_JDK${jdk}_HOME})
  if(EXISTS ${home}/bin/java AND EXISTS ${home}/lib/server/libjvm.so)
    list(APPEND NATIVEUTILS_TEST_JDKS ${jdk})
    set(NATIVEUTILS_JDK${jdk}_JAVA ${home}/bin/java)
    set(NATIVEUTILS_JDK${jdk}_LIBJVM ${home}/lib/server/libjvm.so)
    set(NATIVEUTILS_JDK${jdk}_OPTIONS ${NATIVEUTILS_TEST_JVM_OPTIONS})
    if(jdk GREATER_EQUAL NATIVEUTILS_NATIVE_ACCESS_WARNING_JDK)
      list(APPEND NATIVEUTILS_JDK${jdk}_OPTIONS --enable-native-access=ALL-UNNAMED)
    endif()
  else()
    set(NATIVEUTILS_JDK${jdk}_MISSING "no JDK at ${home} (set NATIVEUTILS_JDK${jdk}_HOME)")
  endif()
endforeach()

# --- The entries ----------------------------------------------------------------
# The header javac generates for NativeUtils' native methods: the JNI
# functions the library must export, for the checks that read the list.
set(NATIVEUTILS_JNI_HEADER
  $<TARGET_PROPERTY:nativeutils_jni_headers,NATIVE_HEADERS_DIRECTORY>/com_qel_yoz_common_core_utils_NativeUtils.h)

# --- JUnit 5 -----------------------------------------------------------------------
set(NATIVEUTILS_JUNIT_DIR /usr/share/java CACHE PATH "Where the JUnit 5 jars are (Debian package junit5)")
set(NATIVEUTILS_JUNIT_CONSOLE ${NATIVEUTILS_JUNIT_DIR}/junit-platform-console-standalone.jar)
set(NATIVEUTILS_JUNIT_COMPILE
  ${NATIVEUTILS_JUNIT_DIR}/junit-jupiter-api.jar
  ${NATIVEUTILS_JUNIT_DIR}/junit-jupiter-params.jar
  ${NATIVEUTILS_JUNIT_DIR}/junit-platform-commons.jar
  ${NATIVEUTILS_JUNIT_DIR}/opentest4j.jar
  ${NATIVEUTILS_JUNIT_DIR}/apiguardian-api.jar)
set(NATIVEUTILS_JUNIT_MISSING "")
foreach(jar IN LISTS NATIVEUTILS_JUNIT_COMPILE NATIVEUTILS_JUNIT_CONSOLE)
  if(NOT EXISTS ${jar})
    set(NATIVEUTILS_JUNIT_MISSING "${jar} is missing (Debian package junit5)")
    break()
  endif()
endforeach()
# The console launcher's arguments for one class; its summary line tells failures.
set(NATIVEUTILS_JUNIT_ARGS --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests)
set(NATIVEUTILS_JUNIT_FAILED "[1-9][0-9]* tests failed")

# --- Maven -----------------------------------------------------------------------
# Tests that run Maven use a local repository inside the build folder, never
# the user's: NATIVEUTILS_MAVEN_SETTINGS names it, offline, with the user's
# repository (where scripts/install-deps fetched the plugins) as the only
# one to copy from. Give Maven both:
#   mvn -s ${NATIVEUTILS_MAVEN_SETTINGS} ${NATIVEUTILS_MAVEN_TEST_OPTIONS} ...
set(NATIVEUTILS_MAVEN_SEED_REPOSITORY $ENV{HOME}/.m2/repository CACHE PATH
  "The local Maven repository the tests' own repository copies plugins from")
set(NATIVEUTILS_MAVEN_TEST_REPOSITORY ${CMAKE_BINARY_DIR}/tests/maven-repository)
set(NATIVEUTILS_MAVEN_SETTINGS ${CMAKE_BINARY_DIR}/tests/maven-settings.xml)
# Offline, but for file: URLs, so that the seed repository serves.
set(NATIVEUTILS_MAVEN_TEST_OPTIONS -o -Daether.offline.protocols=file)
file(CONFIGURE OUTPUT ${NATIVEUTILS_MAVEN_SETTINGS} CONTENT [[
<settings>
  <localRepository>@NATIVEUTILS_MAVEN_TEST_REPOSITORY@</localRepository>
  <mirrors>
    <mirror>
      <id>seed</id>
      <mirrorOf>*</mirrorOf>
      <url>file://@NATIVEUTILS_MAVEN_SEED_REPOSITORY@</url>
    </mirror>
  </mirrors>
</settings>
]] @ONLY)

# -Xcheck:jni reports misuse as a warning and still exits 0: every test that
# runs a JVM fails on this in its output.
set(NATIVEUTILS_JNI_WARNING "WARNING")
set(NATIVEUTILS_UTF8_LOCALE "LANG=C.UTF-8;LC_ALL=C.UTF-8")

# --- Skips -------------------------------------------------------------------------
# A part of the suite that cannot run here is one test that prints why and
# reports itself skipped; configuring prints the same reason.
function(nativeutils_skipped_test name reason)
  message(STATUS "${name}: skipped: ${reason}")
  add_test(NAME ${name} COMMAND sh -c "echo \"SKIP: $1\"; exit 77" sh "${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# A part of the suite that runs a root of scripts/platform-roots: its file,
# or one test that says how to fetch the root.
#   nativeutils_root_or_skip(OUT TEST ROOT FILE): OUT is
#   NATIVEUTILS_ROOTS_DIR/ROOT/FILE where it exists; else OUT is empty and
#   TEST is registered skipped. With UNTESTED FOLDER after FILE, the missing
#   root fails TEST instead: FOLDER is in the jar, and a platform the jar
#   carries is never left untested.
function(nativeutils_root_or_skip out test root file)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "UNTESTED" "")
  set(path ${NATIVEUTILS_ROOTS_DIR}/${root}/${file})
  if(NATIVEUTILS_ROOTS_DIR AND EXISTS ${path})
    set(${out} ${path} PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
  set(fetch "run scripts/platform-roots DIR ${root} and set NATIVEUTILS_ROOTS_DIR=DIR")
  if(arg_UNTESTED)
    nativeutils_untested_platform(${test} "${arg_UNTESTED} is in the jar but ${root} has no ${file}: ${fetch}")
  else()
    nativeutils_skipped_test(${test} "no ${file} of ${root}: scripts/test --all runs it (or ${fetch})")
  endif()
endfunction()

# A platform the jar carries that cannot be tested here: a test that fails
# with the reason (configuring warns of it).
function(nativeutils_untested_platform name reason)
  message(WARNING "${reason}")
  add_test(NAME ${name} COMMAND sh -c "echo \"FAIL: $1\"; exit 1" sh "${reason}")
  set_tests_properties(${name} PROPERTIES LABELS platforms)
endfunction()

# Labels beside an area's own (`java`, `platforms`, `stress`, `fuzz`):
# `emulated` for a test under qemu-user, `slow` for the runs the default
# loop leaves to the full one (scripts/test without --all passes -LE slow).
#   nativeutils_emulated_label(OUT ROOT): OUT is "emulated" when the root
#   of scripts/platform-roots runs its programs under qemu-user, else empty.
function(nativeutils_emulated_label out root)
  set(label "")
  if(EXISTS ${root}/run)
    file(STRINGS ${root}/run qemu REGEX "^[^#]*qemu-")
    if(qemu)
      set(label emulated)
    endif()
  endif()
  set(${out} ${label} PARENT_SCOPE)
endfunction()

# The tests of an area on each JDK; a missing JDK gives one skipped test.
#   nativeutils_for_each_jdk(AREA FUNCTION) calls FUNCTION(JDK JAVA LIBJVM OPTIONS...).
function(nativeutils_for_each_jdk area callback)
  foreach(jdk 17 25)
    if(jdk IN_LIST NATIVEUTILS_TEST_JDKS)
      cmake_language(CALL ${callback} ${jdk} ${NATIVEUTILS_JDK${jdk}_JAVA} ${NATIVEUTILS_JDK${jdk}_LIBJVM}
        ${NATIVEUTILS_JDK${jdk}_OPTIONS})
    else()
      nativeutils_skipped_test(${area}_jdk${jdk}_missing "${area} tests on JDK ${jdk}: ${NATIVEUTILS_JDK${jdk}_MISSING}")
    endif()
  endforeach()
endfunction()

# --- The native test layer -----------------------------------------------------------
# Sources that every native test binary compiles with its own flags (the
# sanitized one with the sanitizers): the shared support, the JNI tests
# written once for both environments, and the plain-function tests. Each
# binary adds its environment (environment.h and its implementation) and one
# allocation mechanism (allocInterpose.cpp or allocWrap.cpp).
set(NATIVEUTILS_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/../native)
set(NATIVEUTILS_TEST_SUPPORT_SOURCES
  ${NATIVEUTILS_TEST_SUPPORT_DIR}/allocRecord.cpp
  ${NATIVEUTILS_TEST_SUPPORT_DIR}/entryTable.cpp
  ${NATIVEUTILS_TEST_SUPPORT_DIR}/faults.cpp
  ${NATIVEUTILS_TEST_SUPPORT_DIR}/longPaths.cpp
  ${NATIVEUTILS_TEST_SUPPORT_DIR}/privateMounts.cpp
  ${NATIVEUTILS_TEST_SUPPORT_DIR}/scratchTree.cpp)
set(NATIVEUTILS_JNI_CONTRACT_DIR ${CMAKE_CURRENT_LIST_DIR}/../../native/contract)
set(NATIVEUTILS_JNI_CONTRACT_SOURCES
  ${NATIVEUTILS_JNI_CONTRACT_DIR}/bridgeTest.cpp
  ${NATIVEUTILS_JNI_CONTRACT_DIR}/entriesTest.cpp
  ${NATIVEUTILS_JNI_CONTRACT_DIR}/pathsTest.cpp)
set(NATIVEUTILS_PLAIN_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../native/contract/helpersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../native/contract/linksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../native/contract/processTest.cpp)
