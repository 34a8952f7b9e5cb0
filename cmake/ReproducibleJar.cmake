# Creates a jar whose bytes depend only on its inputs, run as
#   cmake -DJAR=jar -DOUTPUT=file.jar -DSOURCE_DIR=dir [-DMANIFEST=file]
#         -DCONTENTS=dir,dir... -P ReproducibleJar.cmake
# Every file under each CONTENTS folder goes in at the jar's root (the jar tool
# adds folders in sorted order). Entry times: SOURCE_DATE_EPOCH when set, else the time of
# the last commit of SOURCE_DIR, else the earliest time a jar entry can hold.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR epoch STREQUAL "")
    # 1980-01-01T00:00:02Z, the first time both zip and the jar tool accept.
    set(epoch 315532802)
  endif()
endif()
# string(TIMESTAMP) reads its "now" from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)

set(arguments --create --file ${OUTPUT}.part --date=${date})
if(DEFINED MANIFEST)
  list(APPEND arguments --manifest ${MANIFEST})
else()
  list(APPEND arguments --no-manifest)
endif()
string(REPLACE "," ";" CONTENTS "${CONTENTS}")
foreach(dir IN LISTS CONTENTS)
  list(APPEND arguments -C ${dir} .)
endforeach()

file(REMOVE ${OUTPUT}.part)
execute_process(COMMAND ${JAR} ${arguments} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${JAR} ${arguments}: exit status ${result}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
