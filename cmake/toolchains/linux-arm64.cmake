# Linux arm64 (aarch64) program built on an x86-64 machine with clang 14
# against Debian's cross sysroot (the C library, libstdc++ and binutils of
# the arm64 cross packages). No gcc cross compiler: Debian's conflicts with
# the multilib compilers of the i386 build. The tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MODULE_ARM64_TRIPLE aarch64-linux-gnu)
set(MODULE_ARM64_SYSROOT /usr/${MODULE_ARM64_TRIPLE})
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_C_COMPILER_TARGET ${MODULE_ARM64_TRIPLE})
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET ${MODULE_ARM64_TRIPLE})
# The binutils of the target: its linker, readelf for the hardening check,
# strip for the package.
set(CMAKE_AR /usr/bin/${MODULE_ARM64_TRIPLE}-ar)
set(CMAKE_RANLIB /usr/bin/${MODULE_ARM64_TRIPLE}-ranlib)
set(CMAKE_STRIP /usr/bin/${MODULE_ARM64_TRIPLE}-strip)
set(CMAKE_READELF /usr/bin/${MODULE_ARM64_TRIPLE}-readelf)
set(CMAKE_OBJDUMP /usr/bin/${MODULE_ARM64_TRIPLE}-objdump)

# Headers and libraries of the sysroot, or of Debian's arm64 packages
# (libfcgi0ldbl:arm64 lives in the multiarch folder); the machine's own
# programs.
set(CMAKE_FIND_ROOT_PATH ${MODULE_ARM64_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${MODULE_ARM64_TRIPLE})
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the build, the tests' own included, runs under the
# user-mode emulator, with Debian's arm64 run-time packages (libc6:arm64,
# libstdc++6:arm64, libfcgi0ldbl:arm64) as a merchant's arm64 machine has
# them. Not with the sysroot as the emulator's prefix (-L): the child of
# every fork then hangs in the emulator, and the tests fork the programs.
# The static build of the emulator: a dynamic one would read the
# LD_PRELOAD that the tests give the program as its own and complain of
# an arm64 library.
find_program(MODULE_QEMU_AARCH64 NAMES qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${MODULE_QEMU_AARCH64}")
# The emulator keeps the address-space limit (RLIMIT_AS) that a program
# sets for its child to itself: the tests that make the program run out of
# memory give it that much address space with this option instead.
set(MODULE_EMULATOR_ADDRESS_SPACE_OPTION -R)
