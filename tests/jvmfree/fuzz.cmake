# The fuzzer, built with clang++ directly: this project's compiler is g++,
# which has no libFuzzer. Without clang and its runtime the ctest entry
# skips and says why.
find_program(NATIVEUTILS_CLANGXX NAMES clang++ clang++-14)
set(fuzz_missing "")
if(NOT NATIVEUTILS_CLANGXX)
  set(fuzz_missing "clang++ not found (Debian packages clang and libclang-rt-14-dev)")
else()
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz-probe.cpp)
  file(WRITE ${probe} "#include <stddef.h>\n#include <stdint.h>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${NATIVEUTILS_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe} -o ${CMAKE_CURRENT_BINARY_DIR}/fuzz-probe
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT probe_result EQUAL 0)
    set(fuzz_missing "${NATIVEUTILS_CLANGXX} cannot link -fsanitize=fuzzer,address,undefined (Debian package libclang-rt-14-dev)")
  endif()
endif()

set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
if(fuzz_missing STREQUAL "")
  set(fuzz_binary ${CMAKE_CURRENT_BINARY_DIR}/fuzz_nativeutils)
  set(fuzz_sources
    ${PROJECT_SOURCE_DIR}/fuzz/fuzzNativeUtils.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fakeJni.cpp
    ${PROJECT_SOURCE_DIR}/src/nativeUtils.cpp)
  set(fuzz_includes
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR} ${JNI_INCLUDE_DIRS}
    $<TARGET_PROPERTY:nativeutils_jni_headers,INTERFACE_INCLUDE_DIRECTORIES>)
  add_custom_command(OUTPUT ${fuzz_binary}
    COMMAND ${NATIVEUTILS_CLANGXX} -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=all "-I$<JOIN:${fuzz_includes},;-I>" ${fuzz_sources} -o ${fuzz_binary}
    DEPENDS ${fuzz_sources} ${CMAKE_CURRENT_SOURCE_DIR}/fakeJni.h ${PROJECT_SOURCE_DIR}/include/nativeUtils.h
            ${PROJECT_SOURCE_DIR}/src/nativeUtilsInternal.h
    COMMAND_EXPAND_LISTS
    COMMENT "Building the fuzzer with ${NATIVEUTILS_CLANGXX}")
  add_custom_target(fuzz_nativeutils ALL DEPENDS ${fuzz_binary})
  add_dependencies(fuzz_nativeutils nativeutils_jar)

  # New inputs go to the build tree; the seeds in fuzz/corpus are only read.
  # Paths are absolute: the fuzzer works inside its scratch directory.
  add_test(NAME fuzz_short
    COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${fuzz_work}
            ${fuzz_binary} -max_total_time=60 -print_final_stats=1 -max_len=9000 -timeout=20
            -artifact_prefix=${fuzz_work}/artifacts/ ${fuzz_work}/corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus)
  set_tests_properties(fuzz_short PROPERTIES TIMEOUT 180)
  file(MAKE_DIRECTORY ${fuzz_work}/corpus ${fuzz_work}/artifacts)
else()
  add_test(NAME fuzz_short COMMAND sh -c "echo 'skipped: ${fuzz_missing}'; exit 77")
  set_tests_properties(fuzz_short PROPERTIES SKIP_RETURN_CODE 77)
endif()
