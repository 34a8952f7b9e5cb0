# Puts the artifacts a user deploys into one folder, run as
#   cmake -DJAR=jar -DSOURCES_JAR=jar -DJAVADOC_JAR=jar -DPOM=pom.xml -DVERSION=1.0.0
#         -DPLATFORM_LIST=cmake/platforms.txt -DOUTPUT=dir -P ReleaseFolder.cmake
# OUTPUT then holds nativeutils-VERSION.jar, -sources.jar, -javadoc.jar and
# .pom, as Maven names them. The jar must carry every platform of the list,
# as its manifest's Nativeutils-Platforms says: a user on a platform it lacks
# would get a load failure from the release coordinates. With the
# environment's NATIVEUTILS_PARTIAL_JAR=1 such a jar is taken all the same,
# and said so.

cmake_minimum_required(VERSION 3.25)

# The platforms the jar says it carries. A manifest line goes on in the next
# line after one space.
set(manifest_dir ${OUTPUT}.manifest)
file(REMOVE_RECURSE ${manifest_dir})
file(ARCHIVE_EXTRACT INPUT ${JAR} DESTINATION ${manifest_dir} PATTERNS META-INF/MANIFEST.MF)
set(manifest "")
if(EXISTS ${manifest_dir}/META-INF/MANIFEST.MF)
  file(READ ${manifest_dir}/META-INF/MANIFEST.MF manifest)
endif()
file(REMOVE_RECURSE ${manifest_dir})
string(REGEX REPLACE "\r?\n " "" manifest "${manifest}")
set(carried "")
if(manifest MATCHES "(^|\n)Nativeutils-Platforms: ([^\r\n]*)")
  string(REPLACE " " ";" carried "${CMAKE_MATCH_2}")
endif()

file(STRINGS ${PLATFORM_LIST} lines REGEX "^[^#]")
set(missing "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ \t]+" folder "${line}")
  if(NOT folder IN_LIST carried)
    list(APPEND missing ${folder})
  endif()
endforeach()

# Whatever an earlier run left is no release of this jar.
file(REMOVE_RECURSE ${OUTPUT})
if(missing)
  list(JOIN missing " " missing_text)
  list(JOIN carried " " carried_text)
  if(NOT carried_text)
    set(carried_text "no platform list in its manifest")
  endif()
  set(partial "${JAR} carries ${carried_text}; it lacks ${missing_text} of ${PLATFORM_LIST}")
  if(NOT "$ENV{NATIVEUTILS_PARTIAL_JAR}" STREQUAL "1")
    message(FATAL_ERROR "not a release: ${partial}. scripts/release builds the jar with every "
      "platform (NATIVEUTILS_PLATFORMS=all); NATIVEUTILS_PARTIAL_JAR=1 takes this jar all the same.")
  endif()
  message(NOTICE "NATIVEUTILS_PARTIAL_JAR=1: a partial jar under the release coordinates: ${partial}")
endif()

file(MAKE_DIRECTORY ${OUTPUT})
foreach(pair "${JAR}=nativeutils-${VERSION}.jar" "${SOURCES_JAR}=nativeutils-${VERSION}-sources.jar"
    "${JAVADOC_JAR}=nativeutils-${VERSION}-javadoc.jar" "${POM}=nativeutils-${VERSION}.pom")
  string(REGEX REPLACE "=[^=]*$" "" from "${pair}")
  string(REGEX REPLACE "^.*=" "" to "${pair}")
  file(COPY_FILE ${from} ${OUTPUT}/${to} ONLY_IF_DIFFERENT)
endforeach()
