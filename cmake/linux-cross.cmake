# Cross build for Linux on another CPU with Debian's cross compiler
# (g++-TRIPLET), its tests run under qemu-user. Included by the file for each
# CPU (linux-arm64.cmake, linux-s390x.cmake), which names:
#   ggtkgv_cross_triplet      the GNU triplet, as in aarch64-linux-gnu-g++
#   ggtkgv_cross_qemu         the emulator, as in qemu-aarch64
#   GGTKGV_DEBIAN_ARCHITECTURE  the Debian architecture of the package
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ggtkgv_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${ggtkgv_cross_triplet}-g++)

# Debian's cross packages put the target's C library and C++ runtime here.
set(ggtkgv_cross_sysroot /usr/${ggtkgv_cross_triplet})
set(CMAKE_FIND_ROOT_PATH ${ggtkgv_cross_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest, and the end-to-end tests for the program they start, run the target's
# programs through run-under-qemu, which replaces itself with qemu-user: the
# process id stays, so signals, waits and /proc reach the program. The
# target's loader and libraries come from the sysroot (-L). Without binfmt_misc
# the kernel cannot start a foreign program itself.
find_program(GGTKGV_QEMU NAMES ${ggtkgv_cross_qemu} NO_CMAKE_FIND_ROOT_PATH)
if(GGTKGV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/run-under-qemu" "${GGTKGV_QEMU}" "${ggtkgv_cross_sysroot}")
endif()
