# Cross build for Linux on 64-bit Arm with Debian's g++-aarch64-linux-gnu, the
# tests run under qemu-user (qemu-aarch64):
#   cmake -S . -B out/cross-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ggtkgv_cross_triplet aarch64-linux-gnu)
set(ggtkgv_cross_qemu qemu-aarch64)
set(GGTKGV_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
