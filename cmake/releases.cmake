# Reads cmake/releases.txt, the one list of the Debian releases the project
# builds for, through scripts/debian/release, which every script asks too.

# The Debian release this system is taken for, as scripts/debian/release takes it
# (a derivative for the release it is based on, said in a warning): its
# codename in <codename_out> and its number (14 for forky) in <number_out>.
# For a system the table has no release for, both are empty, with a warning
# that says so: the program still builds there, its package named for no
# release.
function(opengl_test_system_release codename_out number_out)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/debian/release)
  execute_process(COMMAND sh ${script} --codename OUTPUT_VARIABLE codename ERROR_VARIABLE told
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_STRIP_TRAILING_WHITESPACE)
  set(number "")
  if(failed)
    message(WARNING "${told}; the package's version names no release")
    set(codename "")
  else()
    execute_process(COMMAND sh ${script} --number OUTPUT_VARIABLE number ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(told MATCHES "^warning: (.*)")
      message(WARNING "${CMAKE_MATCH_1}; its package is built for Debian ${number}")
    endif()
  endif()
  set(${codename_out} "${codename}" PARENT_SCOPE)
  set(${number_out} "${number}" PARENT_SCOPE)
endfunction()
