# SPDX-License-Identifier: MIT
# What the Windows build adds to ggtkgv.exe and to its ZIP: the version
# resource, and documents a Windows user can read (plain text with CR LF):
# README.txt, the manual page rendered as text, the licence and the notice of
# the mingw-w64 runtime linked into the executable.
enable_language(RC)
set(windows_packaging ${PROJECT_SOURCE_DIR}/packaging/windows)

configure_file(${windows_packaging}/ggtkgv.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ggtkgv.rc @ONLY)
target_sources(ggtkgv PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ggtkgv.rc)

set(windows_documents ${CMAKE_CURRENT_BINARY_DIR}/windows-documents)
configure_file(${windows_packaging}/README.txt.in ${windows_documents}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${windows_documents}/LICENSE.txt
  @ONLY NEWLINE_STYLE CRLF)
# crt2.o, libmingw32.a, libmingwex.a and the import libraries: mingw-w64's
# runtime, under the ZPL 2.1, whose clause 2 asks a binary redistribution to
# carry its notice. The rest of what the link takes in is GCC's runtime
# (libgcc.a, crtbegin.o, crtend.o), under the GCC Runtime Library Exception,
# which asks for no notice. A link map (-Wl,-Map) shows the list.
configure_file(${windows_packaging}/LICENSE-mingw-w64-runtime.txt
  ${windows_documents}/LICENSE-mingw-w64-runtime.txt @ONLY NEWLINE_STYLE CRLF)

find_program(GGTKGV_GROFF groff NO_CMAKE_FIND_ROOT_PATH)
if(GGTKGV_GROFF)
  add_custom_command(OUTPUT ${windows_documents}/MANUAL.txt
    COMMAND ${CMAKE_COMMAND} -D groff=${GGTKGV_GROFF} -D page=${PROJECT_SOURCE_DIR}/doc/ggtkgv.1
            -D text=${windows_documents}/MANUAL.txt -P ${PROJECT_SOURCE_DIR}/cmake/manual-as-text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/ggtkgv.1 ${PROJECT_SOURCE_DIR}/cmake/manual-as-text.cmake
    COMMENT "Rendering the manual page as text for Windows")
  add_custom_target(ggtkgv_manual_text ALL DEPENDS ${windows_documents}/MANUAL.txt)
  install(FILES ${windows_documents}/MANUAL.txt DESTINATION .)
else()
  message(WARNING "groff not found: the Windows install and ZIP go without MANUAL.txt")
endif()
install(FILES ${windows_documents}/README.txt ${windows_documents}/LICENSE.txt
  ${windows_documents}/LICENSE-mingw-w64-runtime.txt DESTINATION .)
