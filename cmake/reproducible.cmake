# SPDX-License-Identifier: MIT
# Included right after project() in the release builds (scripts/release and
# scripts/build-static give it as CMAKE_PROJECT_ggtkgv_INCLUDE): the compilers
# write the clone's path as ".", and since the build trees lie inside the
# clone this one map hides both, so a release is the same bytes wherever the
# clone is. Each option is one list element, which keeps a path with blanks
# whole; in CXXFLAGS it would be split at them. For C++ only: the resource
# compiler of the Windows build takes no such option.
set(ggtkgv_file_prefix_map "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${ggtkgv_file_prefix_map}>")
add_link_options("$<$<LINK_LANGUAGE:CXX>:${ggtkgv_file_prefix_map}>")
