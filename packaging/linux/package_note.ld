/* SPDX-License-Identifier: MIT */
/* Added to the linker's own script: the program's package note
   (package_note.cpp.in) is its .note.package, and any other input's, such as
   a toolchain's start-up objects', is dropped. */
SECTIONS
{
  .note.package : { KEEP(*(.note.package.ggtkgv)) }
  /DISCARD/ : { *(.note.package) }
}
INSERT AFTER .note.gnu.build-id;
