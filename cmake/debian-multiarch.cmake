# Cross-builds for another Linux architecture with Debian's cross compilers,
# against the libraries dpkg's multiarch installs beside the build machine's
# (./scripts/deps ARCH). OPENGL_TEST_ARCH, a Debian architecture, picks its
# row of architectures.txt (each preset sets it); programs built here run
# through qemu.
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
set(CMAKE_LIBRARY_ARCHITECTURE ${target_TRIPLET})

find_program(OPENGL_TEST_QEMU NAMES qemu-${target_QEMU}-static qemu-${target_QEMU} REQUIRED)
# "-L /": the target's dynamic loader and libraries are the machine's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${OPENGL_TEST_QEMU} -L /)

# Multiarch puts the target's libraries under /usr/lib/TRIPLET, which CMake
# searches for this architecture; pkg-config and the toolkit's wx-config are
# told the same.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${target_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(wxWidgets_CONFIG_EXECUTABLE /usr/lib/${target_TRIPLET}/wx/config/gtk3-unicode-3.2)
