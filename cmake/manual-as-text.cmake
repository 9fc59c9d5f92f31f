# SPDX-License-Identifier: MIT
# Renders the manual page as plain text with CR LF line ends, for Windows:
#   cmake -D groff=GROFF -D page=doc/ggtkgv.1 -D text=MANUAL.txt -P manual-as-text.cmake
# As man shows it, in ASCII without overstriking (grotty -c -b -o -u: no bold, no
# underline), so it reads well in Notepad.
execute_process(
  COMMAND ${groff} -man -Tascii -P-c -P-b -P-o -P-u ${page}
  OUTPUT_VARIABLE rendered ERROR_VARIABLE problems RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR problems)
  message(FATAL_ERROR "groff could not render ${page}: ${problems}")
endif()
string(REPLACE "\n" "\r\n" rendered "${rendered}")
file(WRITE ${text} "${rendered}")
