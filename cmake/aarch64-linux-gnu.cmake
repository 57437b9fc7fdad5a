# Cross build for 64-bit Arm Linux with Debian's cross compiler, against the arm64 libraries that
# dpkg's multiarch puts in /usr/lib/aarch64-linux-gnu (headers are shared with the build machine
# in /usr/include):
#
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
#
# Tests go through qemu's user-mode emulator (qemu-user-static), which runs one arm64 program on
# this machine without registering anything with its kernel. Without it the program and its
# package still build; only the tests cannot run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkg-config, which runs while configuring, looks in the arm64 directories only; Debian 12's
# pkg-config has no cross name of its own for it.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# With the multiarch name set, libraries and CMake packages are looked for in
# /usr/lib/aarch64-linux-gnu, never in the build machine's own directory, so an amd64 library
# cannot be linked in by mistake; programs (python3, gzip, dpkg-architecture) are this machine's.

find_program(MIRTH_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(MIRTH_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRTH_QEMU_AARCH64})
endif()
