# The pom that ships with the jar (into the local Maven repository and the
# jar's META-INF/maven): what a consumer's build reads, the coordinates, name,
# description, address, licence and source repository of pom.xml, without the
# notes for this project's developers, its properties, its test dependency and
# its build, none of which a consumer uses.
#   nativeutils_write_published_pom(POM_TEXT OUTPUT)
function(nativeutils_write_published_pom pom_text output)
  set(text "${pom_text}")
  string(REGEX REPLACE "^(<[?]xml[^\n]*\n)(<!--[^>]*-->\n)+" "\\1" text "${text}")
  foreach(section properties dependencies build)
    string(REGEX REPLACE "\n[ ]*<${section}>.*</${section}>\n" "\n" text "${text}")
  endforeach()
  # The blank lines the sections stood between.
  string(REGEX REPLACE "\n\n+" "\n\n" text "${text}")
  string(REGEX REPLACE "\n\n</project>" "\n</project>" text "${text}")
  foreach(section properties dependencies build)
    if(text MATCHES "<${section}>")
      message(FATAL_ERROR "the published pom still holds <${section}>")
    endif()
  endforeach()
  # Written only when it changes, so that the jar is not rebuilt for nothing.
  file(WRITE ${output}.new "${text}")
  configure_file(${output}.new ${output} COPYONLY)
  file(REMOVE ${output}.new)
endfunction()
