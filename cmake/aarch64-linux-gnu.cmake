# Cross build for 64-bit Arm Linux with Debian's cross compiler, against the arm64 libraries that
# dpkg's multiarch puts in /usr/lib/aarch64-linux-gnu (headers are shared with the build machine
# in /usr/include):
#
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
#
# Tests and helpers the build runs go through qemu's user-mode emulator, which runs one arm64
# program on this machine without registering anything with its kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkg-config, which runs while configuring, looks in the arm64 directories only; Debian 12's
# pkg-config has no cross name of its own for it.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Programs (the compilers, python3, gzip) are this machine's; libraries and their CMake packages
# are arm64 ones only, so a library of the build machine is never linked in by mistake. The
# multiarch directory keeps them apart inside one /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

find_program(MIRTH_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRTH_QEMU_AARCH64})
