# Writes what the loader checks each bundled library against before loading
# it: one line per platform folder, "FOLDER SIZE CRC32" (the CRC-32 of zip,
# in hex), run as
#   cmake -DSTAGE=dir -DFOLDERS=a,b,... -DOUTPUT=file -P LibraryRecord.cmake
# with each library at STAGE/com/qel/yoz/common/core/utils/FOLDER/libnativeutils.so.
# gzip's trailer holds the CRC-32 and the size (modulo 2^32) of what it
# compressed, little-endian.
string(REPLACE "," ";" FOLDERS "${FOLDERS}")
set(lines "")
foreach(folder IN LISTS FOLDERS)
  set(library ${STAGE}/com/qel/yoz/common/core/utils/${folder}/libnativeutils.so)
  file(SIZE ${library} size)
  set(packed ${OUTPUT}.${folder}.gz)
  execute_process(COMMAND gzip -c -n -1 ${library} OUTPUT_FILE ${packed} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${library}: exit status ${result}")
  endif()
  file(SIZE ${packed} packed_size)
  math(EXPR trailer "${packed_size} - 8")
  file(READ ${packed} hex OFFSET ${trailer} LIMIT 4 HEX)
  file(REMOVE ${packed})
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" crc "${hex}")
  string(APPEND lines "${folder} ${size} ${crc}\n")
endforeach()
file(WRITE ${OUTPUT} "${lines}")
