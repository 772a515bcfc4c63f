# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and its
# libraries: the C library in /usr/aarch64-linux-gnu, arm64 packages such as libgtest-dev:arm64
# in /usr/lib/aarch64-linux-gnu. Test programs run under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(BENCH_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
# qemu's default processor ("max") has SVE; tests that need another give -cpu themselves.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${BENCH_AARCH64_SYSROOT})
# Programs (python3, objdump) from the host; headers, libraries and packages' CMake files from
# the target's multiarch folders.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The arm64 SDL2 and Xlib packages would replace the host's C library: off-screen display only.
set(CMAKE_DISABLE_FIND_PACKAGE_SDL2 ON)
set(CMAKE_DISABLE_FIND_PACKAGE_X11 ON)
