# SPDX-License-Identifier: MIT
# The Linux program gets the hardening a Debian package gets from
# dpkg-buildflags (stack protector, _FORTIFY_SOURCE, format checks, RELRO),
# and also stack clash protection, control-flow protection (-fcf-protection
# on x86, -mbranch-protection=standard on Arm: landing pads and signed return
# addresses) and immediate binding: the same flags a distribution builds it
# with, checked by hardening-check in the release check.
#
# Flags from the environment (CXXFLAGS, LDFLAGS) or CMAKE_CXX_FLAGS still
# apply and take precedence: a flag whose kind they already set is not added
# here, so -fno-stack-protector or -D_FORTIFY_SOURCE=3 given there is what
# the compiler sees. Each flag is added only where the compiler (or the
# target: -fcf-protection is x86 only, -mbranch-protection Arm only) takes it.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

function(ggtkgv_harden)
  set(given_compile "${CMAKE_CXX_FLAGS}")
  set(given_link "${CMAKE_EXE_LINKER_FLAGS}")
  # Each flag, and a regular expression for a flag of its kind already given.
  set(flags -fstack-protector-strong -fstack-clash-protection -fcf-protection
    -mbranch-protection=standard -Wformat -Werror=format-security)
  set(kinds "-f(no-)?stack-protector" "-f(no-)?stack-clash-protection" "-f(no-)?cf-protection"
    "-mbranch-protection" "-W(no-)?format( |=|$)" "format-security")
  # -Werror=format-security alone draws a warning that fails its check.
  set(CMAKE_REQUIRED_FLAGS -Wformat)
  foreach(flag given IN ZIP_LISTS flags kinds)
    if(NOT given_compile MATCHES "${given}")
      string(MAKE_C_IDENTIFIER "ggtkgv_takes${flag}" result)
      check_cxx_compiler_flag("${flag}" ${result})
      if(${result})
        add_compile_options("${flag}")
      endif()
    endif()
  endforeach()
  # _FORTIFY_SOURCE needs the optimiser: the C library warns about it without.
  if(NOT given_compile MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  set(flags -Wl,-z,relro -Wl,-z,now)
  set(kinds "-z,? *(no)?relro" "-z,? *(now|lazy)")
  foreach(flag given IN ZIP_LISTS flags kinds)
    if(NOT given_link MATCHES "${given}")
      string(MAKE_C_IDENTIFIER "ggtkgv_links${flag}" result)
      check_linker_flag(CXX "${flag}" ${result})
      if(${result})
        add_link_options("${flag}")
      endif()
    endif()
  endforeach()
endfunction()

