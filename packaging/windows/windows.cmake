# The Windows program file's resources, what it installs, and its packages:
# an NSIS installer and a ZIP, both with the licence.
configure_file(windows/opengl-test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/opengl-test.rc @ONLY)
target_sources(opengl-test PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/opengl-test.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/opengl-test.rc PROPERTIES
  OBJECT_DEPENDS ${ICON_ICO})
add_dependencies(opengl-test icons)

install(TARGETS opengl-test RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR NSIS64 ZIP)
# The packaged program without its symbol table; the build tree keeps it.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME opengl-test)
set(CPACK_PACKAGE_VENDOR "the opengl-test developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shows whether OpenGL works in a desktop window")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "OpenGL Test")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "opengl-test")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A Start-menu shortcut to the program, which carries its own icon.
set(CPACK_PACKAGE_EXECUTABLES opengl-test "OpenGL Test")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_DISPLAY_NAME "OpenGL Test")
set(CPACK_NSIS_PACKAGE_NAME "OpenGL Test")
set(CPACK_NSIS_INSTALLED_ICON_NAME opengl-test.exe)
set(CPACK_NSIS_MUI_ICON ${ICON_ICO})
set(CPACK_NSIS_MUI_UNIICON ${ICON_ICO})
# A 64-bit installer for a 64-bit program: NSIS otherwise makes a 32-bit
# one, which a 64-bit-only Windows (or Wine) cannot start.
# Without the files' own times, which NSIS would otherwise keep in the
# installer (those of CPack's own page file too, written just before it
# runs), the same files give the same installer.
set(CPACK_NSIS_DEFINES "Target amd64-unicode\nSetDateSave off")
include(CPack)
