# Included into the toolkit's own CMake project by scripts/windows/toolkit
# (CMAKE_PROJECT_wxWidgets_INCLUDE): its MSW libraries are built as unity
# builds, several sources to a compiler run. Each run of the compiler
# spends most of its time loading the toolkit's precompiled header, so this
# takes a cold machine's build from about 15 minutes to about 4.
#
# The toolkit does not plan for unity builds: the sources below would reach
# into the files put in one unit after them (an #undef of a name that the
# toolkit's headers define for every file, INITGUID, a file-level name or a
# Windows type declared again), so each is compiled on its own, as it is
# meant to be. A clash not foreseen here stops the toolkit's build, or the
# program's link, with an error naming it.
include_guard(GLOBAL)

set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)

function(opengl_test_wx_compiled_alone)
  set(alone
      # #undef of names the toolkit's headers define for every file
      wxbase src/common/strconv.cpp
      wxbase src/common/wxcrt.cpp
      wxbase src/common/wxprintf.cpp
      wxbase src/common/object.cpp
      wxbase src/common/memory.cpp
      wxcore src/msw/graphicsd2d.cpp
      wxcore src/msw/dcprint.cpp
      # INITGUID, which makes every later file define the GUIDs that the
      # Windows headers declare, as the system's libuuid does too
      wxbase src/msw/stdpaths.cpp
      wxcore src/msw/dirdlg.cpp
      wxcore src/msw/textctrl.cpp
      wxcore src/msw/textentry.cpp
      wxcore src/msw/ole/droptgt.cpp
      # a name at file level that a neighbour defines too, or a Windows
      # type declared again
      wxbase src/common/datetimefmt.cpp
      wxbase src/common/time.cpp
      wxbase src/common/list.cpp
      wxcore src/common/cairo.cpp
      wxcore src/generic/srchctlg.cpp
      wxcore src/generic/spinctlg.cpp
      wxcore src/msw/anybutton.cpp
      wxcore src/msw/filedlg.cpp
      wxcore src/msw/helpwin.cpp
      wxcore src/msw/rt/notifmsgrt.cpp
      wxcore src/msw/taskbarbutton.cpp)
  while(alone)
    list(POP_FRONT alone target file)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "the toolkit has no target ${target}")
    endif()
    get_target_property(directory ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(path ${wxSOURCE_DIR}/${file})
    if(NOT path IN_LIST sources)
      message(FATAL_ERROR "the toolkit's ${target} has no source ${file}")
    endif()
    set_source_files_properties(${path} DIRECTORY ${directory}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endwhile()
endfunction()

# The libraries' targets exist once the toolkit's top folder is processed.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL opengl_test_wx_compiled_alone)
