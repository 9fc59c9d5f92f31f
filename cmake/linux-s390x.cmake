# Cross build for Linux on IBM Z (s390x: big-endian, plain char unsigned) with
# Debian's g++-s390x-linux-gnu, the tests run under qemu-user (qemu-s390x):
#   cmake -S . -B out/cross-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ggtkgv_cross_triplet s390x-linux-gnu)
set(ggtkgv_cross_qemu qemu-s390x)
set(GGTKGV_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
