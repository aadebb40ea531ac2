# Cross-builds for 64-bit ARM Linux with Debian's aarch64 compilers, against
# the arm64 libraries dpkg's multiarch installs beside the build machine's
# (./scripts/deps arm64). Programs built here run through qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(arm64_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${arm64_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${arm64_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${arm64_triplet})

find_program(QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
# "-L /": the ARM dynamic loader and libraries are the machine's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L /)

# Multiarch puts the ARM libraries under /usr/lib/aarch64-linux-gnu, which
# CMake searches for this architecture; pkg-config and the toolkit's
# wx-config are told the same.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${arm64_triplet}/pkgconfig:/usr/share/pkgconfig)
set(wxWidgets_CONFIG_EXECUTABLE /usr/lib/${arm64_triplet}/wx/config/gtk3-unicode-3.2)
