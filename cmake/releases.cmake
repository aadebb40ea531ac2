# Reads cmake/releases.txt, the one list of the Debian releases the project
# builds for, by codename.

# The number of release CODENAME (14 for forky) in <out>, or nothing, with a
# warning that says so, for a release the table does not have: the program
# still builds there, its package named for no release.
function(opengl_test_debian_release codename out)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/releases.txt rows REGEX "^[a-z]")
  set(known)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 number)
    if(name STREQUAL codename)
      set(${out} ${number} PARENT_SCOPE)
      return()
    endif()
    list(APPEND known "${name} (${number})")
  endforeach()
  list(JOIN known ", " known)
  # The scripts take a derivative of Debian for the release it is based on,
  # and say which: said here too.
  execute_process(COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/release
                  OUTPUT_QUIET ERROR_VARIABLE assumed ERROR_STRIP_TRAILING_WHITESPACE)
  if(assumed MATCHES "^warning: (.*)")
    message(WARNING "${CMAKE_MATCH_1}; the package's version names no release")
  else()
    message(WARNING "Debian '${codename}' is not a release this project knows (it knows ${known}): "
                    "the package's version names no release")
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()
