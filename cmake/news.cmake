# NEWS.md is the one place a version is named: its newest heading,
# "## X.Y.Z (YYYY-MM-DD)", is the project's version, and each heading with
# its items is a release in the AppStream metadata.

set(OPENGL_TEST_NEWS ${CMAKE_CURRENT_LIST_DIR}/../NEWS.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OPENGL_TEST_NEWS})

# The newest version, in <version_out>, and its date in <date_out>.
function(opengl_test_news_version version_out date_out)
  file(STRINGS ${OPENGL_TEST_NEWS} headings REGEX "^## ")
  list(GET headings 0 newest)
  if(NOT newest MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
    message(FATAL_ERROR "NEWS.md: the newest heading is not \"## X.Y.Z (YYYY-MM-DD)\": ${newest}")
  endif()
  set(${version_out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${date_out} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# Every version as AppStream <release> elements, newest first, each item of
# its list an <li>, in <xml_out>.
function(opengl_test_news_releases xml_out)
  # Read whole, as file(STRINGS) would split the items at their semicolons.
  file(READ ${OPENGL_TEST_NEWS} text)
  string(ASCII 1 semicolon)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(xml "")
  set(item "")
  set(open FALSE)
  # The item being read is closed by the next item, heading or end.
  macro(close_item)
    if(NOT item STREQUAL "")
      string(REPLACE "&" "&amp;" item "${item}")
      string(REPLACE "<" "&lt;" item "${item}")
      string(REPLACE ">" "&gt;" item "${item}")
      string(REPLACE "`" "" item "${item}")
      string(APPEND xml "          <li>${item}</li>\n")
      set(item "")
    endif()
  endmacro()
  macro(close_release)
    close_item()
    if(open)
      string(APPEND xml "        </ul>\n      </description>\n    </release>\n")
    endif()
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9.]+) \\(([0-9-]+)\\)$")
      close_release()
      string(APPEND xml "    <release version=\"${CMAKE_MATCH_1}\" date=\"${CMAKE_MATCH_2}\">\n"
             "      <description>\n        <ul>\n")
      set(open TRUE)
    elseif(open AND line MATCHES "^- (.*)")
      close_item()
      set(item "${CMAKE_MATCH_1}")
    elseif(open AND NOT item STREQUAL "" AND line MATCHES "^  +(.*)")
      string(APPEND item " ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  close_release()
  string(REGEX REPLACE "\n$" "" xml "${xml}")
  string(REPLACE "${semicolon}" ";" xml "${xml}")
  set(${xml_out} "${xml}" PARENT_SCOPE)
endfunction()
