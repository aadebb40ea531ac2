# Reads cmake/architectures.txt, the one list of the architectures the
# project cross-builds, for the toolchain file and the tests.

# The Debian architectures of the table, in its order; given a release's
# number (13), only those that release has.
function(opengl_test_architectures out)
  set(release "${ARGV1}")
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/architectures.txt rows REGEX "^[a-z0-9]")
  set(names)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(GET fields 0 name)
    list(SUBLIST fields 3 -1 releases)
    if(release STREQUAL "" OR release IN_LIST releases)
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# One architecture's row: <prefix>_TRIPLET and <prefix>_QEMU (qemu's name
# for it). Which releases have it is the scripts' concern.
function(opengl_test_architecture arch prefix)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/architectures.txt rows
       REGEX "^${arch}[ \t]")
  if(NOT rows)
    message(FATAL_ERROR "${arch} is not an architecture of cmake/architectures.txt")
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${rows}")
  list(GET fields 1 triplet)
  list(GET fields 2 qemu)
  set(${prefix}_TRIPLET ${triplet} PARENT_SCOPE)
  set(${prefix}_QEMU ${qemu} PARENT_SCOPE)
endfunction()
