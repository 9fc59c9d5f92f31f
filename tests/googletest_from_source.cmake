# GoogleTest built from Debian's sources (package googletest, pulled in by
# libgtest-dev) with the cross compiler, for the Windows build and for Linux on
# other CPUs: no GoogleTest library for the target is packaged.
set(GGTKGV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources for cross builds")
if(NOT EXISTS "${GGTKGV_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest's sources not found at ${GGTKGV_GOOGLETEST_SOURCE}; "
                      "install libgtest-dev or set GGTKGV_GOOGLETEST_SOURCE")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${GGTKGV_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
