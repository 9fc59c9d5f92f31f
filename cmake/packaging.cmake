# SPDX-License-Identifier: MIT
# Installing and packaging:
#   cmake --install BUILD --prefix DIR
#     Linux:   bin/ggtkgv, share/man/man1/ggtkgv.1, share/doc/ggtkgv/README.md
#     Windows: bin/ggtkgv.exe, and beside bin/ README.txt, MANUAL.txt and the
#              licences (cmake/windows-resources.cmake)
#   cd BUILD && cpack
# gives a Debian package from the Linux build and a ZIP from the Windows build,
# for a look at them. The packages to ship come from scripts/release:
# reproducible, and the Debian package as Debian wants it (copyright file,
# changelog, compressed manual page).
include(GNUInstallDirs)

install(TARGETS ggtkgv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES doc/ggtkgv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ggtkgv)
set(CPACK_PACKAGE_VENDOR "The ggtkgv authors")
# The project's address, no person's: the Debian package's Maintainer.
set(CPACK_PACKAGE_CONTACT "ggtkgv developers <ggtkgv@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ggT and kgV of two whole numbers, in a German console dialogue")
# No double quotes inside: CPack would split the text at them.
set(CPACK_PACKAGE_DESCRIPTION [[
ggtkgv asks for two 32-bit whole numbers and prints their greatest common
divisor (ggT) and their least common multiple (kgV), exactly, in a German
dialogue. The answer to its question is one key press without Enter: j for
another calculation, any other key to end. At the end it runs pause through
the command interpreter (COMSPEC, or CMD.EXE along PATH) and exits with that
command's status.]])
if(WIN32)
  # Stripped when linked (-s); a second strip would stamp the time of packing
  # into the executable's header.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR DEB)
  # ggtkgv_VERSION_ARCH.deb: a native package, its packaging being part of
  # these sources, as scripts/release makes it.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies as dpkg-shlibdeps finds them in the executable: only the C
  # library, since the C++ runtime is linked in.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

if(PROJECT_IS_TOP_LEVEL)  # not when another project builds the program as a part
  include(CPack)
endif()
