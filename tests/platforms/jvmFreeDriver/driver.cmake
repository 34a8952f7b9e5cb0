# The VM-free C driver (driver.c with the fake JNIEnv of driverJni.c), built
# with this build's C compiler: musl's for a musl platform, glibc's for the
# build whose answers it is compared with.
add_executable(nativeutils_driver
  ${CMAKE_CURRENT_LIST_DIR}/driver.c
  ${CMAKE_CURRENT_LIST_DIR}/driverJni.c)
set_target_properties(nativeutils_driver PROPERTIES
  OUTPUT_NAME nativeutils-driver C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_include_directories(nativeutils_driver PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../support/native)
target_include_directories(nativeutils_driver SYSTEM PRIVATE ${JNI_INCLUDE_DIRS})
target_compile_options(nativeutils_driver PRIVATE
  -Wall -Wextra -Wconversion $<$<BOOL:${NATIVEUTILS_WERROR}>:-Werror>)
# The exports' declarations: javac's JNI header and include/nativeUtils.h.
target_include_directories(nativeutils_driver PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(nativeutils_driver PRIVATE nativeutils_jni_headers ${CMAKE_DL_LIBS})
