# Run by CPack on the staged files before it packs them: strips the
# executables the way Debian's dh_strip does, which CPack's own stripping
# does not (it leaves the compiler's .comment section).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(binary IN LISTS staged)
  execute_process(
    COMMAND "${CPACK_OPENGL_TEST_STRIP}" --remove-section=.comment --remove-section=.note
            --strip-unneeded "${binary}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not strip ${binary}")
  endif()
endforeach()
