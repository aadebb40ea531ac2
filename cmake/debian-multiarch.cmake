# Cross-builds for another Linux architecture with Debian's cross compilers,
# against the libraries dpkg's multiarch installs beside the build machine's
# (./scripts/deps ARCH). OPENGL_TEST_ARCH, a Debian architecture, picks its
# row of architectures.txt (each preset sets it); programs built here run
# through qemu, or natively where the machine can (i386 on amd64).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OPENGL_TEST_ARCH)
if(NOT OPENGL_TEST_ARCH)
  message(FATAL_ERROR "OPENGL_TEST_ARCH: a Debian architecture of cmake/architectures.txt")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/architectures.cmake)
opengl_test_architecture(${OPENGL_TEST_ARCH} target)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${target_TRIPLET})
set(CMAKE_C_COMPILER ${target_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${target_TRIPLET}-g++)
# Multiarch's folder is named by the architecture's tuple, which is the
# compiler's triplet except where it is not (i386-linux-gnu for
# i686-linux-gnu): dpkg knows.
execute_process(COMMAND dpkg-architecture -a ${OPENGL_TEST_ARCH} -q DEB_HOST_MULTIARCH
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})

opengl_test_emulator(${OPENGL_TEST_ARCH} emulator)
if(emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
endif()

# Multiarch puts the target's libraries under that folder, which CMake
# searches for this architecture; pkg-config and the toolkit's wx-config are
# told the same.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${multiarch}/pkgconfig:/usr/share/pkgconfig)
set(wxWidgets_CONFIG_EXECUTABLE /usr/lib/${multiarch}/wx/config/gtk3-unicode-3.2)
