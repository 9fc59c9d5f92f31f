# SPDX-License-Identifier: MIT
# What the Linux program says it is, read without running it: an ELF note
# .note.package (owner "FDO", type 0xcafe1a7e) holding one JSON object, as
# `readelf --notes` shows it and systemd-coredump reports it for a crash:
#
#   {"type":"deb","name":"ggtkgv","version":"1.0.0","architecture":"amd64"}
#
# The version is the project's, the one the Windows version resource takes.
# The type names the packaging whose namespace the name and version are in:
# "deb" for the program the Debian package ships, with the Debian
# architecture; the fully static program (GGTKGV_STATIC) is in no package
# system's namespace, so its note has no type, and its architecture is the CPU
# as its download names it (x86_64, aarch64).
if(GGTKGV_STATIC)
  set(package_type "")
  set(package_architecture ${CMAKE_SYSTEM_PROCESSOR})
else()
  set(package_type deb)
  # A cross toolchain file names the Debian architecture; natively dpkg does.
  set(package_architecture "${GGTKGV_DEBIAN_ARCHITECTURE}")
  if(NOT package_architecture AND NOT CMAKE_CROSSCOMPILING)
    find_program(GGTKGV_DPKG dpkg)
    if(GGTKGV_DPKG)
      execute_process(COMMAND ${GGTKGV_DPKG} --print-architecture
        OUTPUT_VARIABLE package_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
  endif()
  if(NOT package_architecture)  # no Debian here: the CPU's own name
    set(package_type "")
    set(package_architecture ${CMAKE_SYSTEM_PROCESSOR})
  endif()
endif()

set(package_note "{")
if(package_type)
  string(APPEND package_note "\"type\":\"${package_type}\",")
endif()
string(APPEND package_note "\"name\":\"${PROJECT_NAME}\",\"version\":\"${PROJECT_VERSION}\","
  "\"architecture\":\"${package_architecture}\"}")

configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/package_note.cpp.in
  ${PROJECT_BINARY_DIR}/package_note.cpp @ONLY)

# The note goes into TARGET. The start-up objects of some toolchains bring a
# package note of their own (Debian 13's cross compilers: their own package's);
# the linker script keeps the program's note and drops every other, so that
# the program carries exactly one, its own.
function(ggtkgv_package_note target)
  set(script ${PROJECT_SOURCE_DIR}/packaging/linux/package_note.ld)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/package_note.cpp)
  target_link_options(${target} PRIVATE "LINKER:-T,${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
ggtkgv_package_note(ggtkgv)
