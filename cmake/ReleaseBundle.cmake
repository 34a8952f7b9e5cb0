# Packs a release folder (cmake/ReleaseFolder.cmake) into the bundle a
# public Maven repository takes, run as
#   cmake -DRELEASE_DIR=dir -DGROUP=com.qel.yoz -DVERSION=1.0.0 -DJAR_TOOL=jar
#         -DSOURCE_DIR=dir -DOUTPUT=file.zip -P ReleaseBundle.cmake
# The zip lays the jar, the sources and javadoc jars and the pom out as the
# repository path (com/qel/yoz/nativeutils/1.0.0/...), each with its .md5,
# .sha1, .sha256 and .sha512, and its .asc signature by gpg when a secret key
# signs: the environment's NATIVEUTILS_SIGN_KEY, else GNUPGHOME's default
# key if it holds one; without any the bundle is unsigned, and said so. It
# is packed as the jars are (cmake/ReproducibleJar.cmake: sorted entries,
# their times from SOURCE_DATE_EPOCH or the last commit), so an unsigned
# bundle of the same files is the same bytes; a signature holds its time.

cmake_minimum_required(VERSION 3.25)

set(artifact nativeutils)
string(REPLACE "." "/" group_path "${GROUP}")
set(stage ${OUTPUT}.stage)
set(folder ${stage}/${group_path}/${artifact}/${VERSION})
file(REMOVE_RECURSE ${stage})
file(REMOVE ${OUTPUT})
file(MAKE_DIRECTORY ${folder})

set(files "")
foreach(suffix .jar -sources.jar -javadoc.jar .pom)
  set(name ${artifact}-${VERSION}${suffix})
  if(NOT EXISTS ${RELEASE_DIR}/${name})
    message(FATAL_ERROR "no ${name} in the release folder ${RELEASE_DIR}")
  endif()
  file(COPY_FILE ${RELEASE_DIR}/${name} ${folder}/${name})
  list(APPEND files ${folder}/${name})
endforeach()

# The key that signs, or none: a key named must be there.
set(sign_key "$ENV{NATIVEUTILS_SIGN_KEY}")
find_program(gpg NAMES gpg gpg2)
set(signing OFF)
if(NOT sign_key STREQUAL "")
  if(NOT gpg)
    message(FATAL_ERROR "NATIVEUTILS_SIGN_KEY names ${sign_key}, but there is no gpg on PATH (Debian package gnupg)")
  endif()
  execute_process(COMMAND ${gpg} --batch --list-secret-keys -- ${sign_key}
    RESULT_VARIABLE listed OUTPUT_QUIET ERROR_QUIET)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "no secret key ${sign_key} in the GNUPGHOME of gpg (${gpg}) to sign the bundle")
  endif()
  set(signing ON)
  set(key_options --local-user ${sign_key})
elseif(gpg)
  execute_process(COMMAND ${gpg} --batch --with-colons --list-secret-keys
    OUTPUT_VARIABLE secret_keys ERROR_QUIET)
  if(secret_keys MATCHES "(^|\n)sec:")
    set(signing ON)
    set(key_options "")
  endif()
endif()
if(NOT signing)
  message(NOTICE "unsigned: no secret key in GNUPGHOME and none named "
    "(NATIVEUTILS_SIGN_KEY, scripts/release --sign-key); a public repository wants an .asc for each file")
endif()

foreach(file IN LISTS files)
  foreach(algorithm MD5 SHA1 SHA256 SHA512)
    file(${algorithm} ${file} digest)
    string(TOLOWER ${algorithm} extension)
    file(WRITE ${file}.${extension} "${digest}")
  endforeach()
  if(signing)
    execute_process(COMMAND ${gpg} --batch --yes --armor --detach-sign ${key_options} --output ${file}.asc ${file}
      RESULT_VARIABLE signed)
    if(NOT signed EQUAL 0)
      message(FATAL_ERROR "gpg could not sign ${file}: exit status ${signed}")
    endif()
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DJAR=${JAR_TOOL} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT=${OUTPUT}
    -DCONTENTS=${stage} -P ${CMAKE_CURRENT_LIST_DIR}/ReproducibleJar.cmake
  RESULT_VARIABLE packed)
file(REMOVE_RECURSE ${stage})
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "the bundle ${OUTPUT} could not be packed")
endif()
