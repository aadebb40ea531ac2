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
# for it), and <prefix>_NATIVE_FIRST where the machine may run its programs
# itself. Which releases have it is the scripts' concern.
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
  set(native_first FALSE)
  if(qemu MATCHES "^\\((.*)\\)$")
    set(qemu ${CMAKE_MATCH_1})
    set(native_first TRUE)
  endif()
  set(${prefix}_QEMU ${qemu} PARENT_SCOPE)
  set(${prefix}_NATIVE_FIRST ${native_first} PARENT_SCOPE)
endfunction()

# The command that runs a program of the architecture, as a list: empty
# where this machine runs it itself, else qemu's, with the machine's own
# root for the target's loader and libraries (multiarch keeps them there).
# Whether the kernel runs it is asked of the architecture's own dynamic
# loader, once its C library is installed.
function(opengl_test_emulator arch out)
  opengl_test_architecture(${arch} target)
  if(target_NATIVE_FIRST)
    execute_process(COMMAND dpkg-architecture -a ${arch} -q DEB_HOST_MULTIARCH
                    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(GLOB loaders /usr/lib/${multiarch}/ld-*.so*)
    if(loaders)
      list(GET loaders 0 loader)
      execute_process(COMMAND ${loader} --version RESULT_VARIABLE status OUTPUT_QUIET
                      ERROR_QUIET)
      if(status EQUAL 0)
        set(${out} "" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  string(TOUPPER ${arch} ARCH)
  find_program(OPENGL_TEST_QEMU_${ARCH} NAMES qemu-${target_QEMU}-static qemu-${target_QEMU})
  if(NOT OPENGL_TEST_QEMU_${ARCH})
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(${out} ${OPENGL_TEST_QEMU_${ARCH}} -L / PARENT_SCOPE)
endfunction()
