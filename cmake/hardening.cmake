# SPDX-License-Identifier: MIT
# The Linux program gets the hardening a Debian package gets from
# dpkg-buildflags (stack protector, _FORTIFY_SOURCE, format checks, RELRO),
# and also stack clash protection, control-flow protection and immediate
# binding: the same flags a distribution builds it with, checked by
# hardening-check in the release check.
#
# Flags from the environment (CXXFLAGS, LDFLAGS) or CMAKE_CXX_FLAGS still
# apply and take precedence: a flag whose kind they already set is not added
# here, so -fno-stack-protector or -D_FORTIFY_SOURCE=3 given there is what
# the compiler sees. Each flag is added only where the compiler (or the
# target: -fcf-protection is x86 only) takes it.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

function(ggtkgv_harden)
  set(given_compile "${CMAKE_CXX_FLAGS}")
  set(given_link "${CMAKE_EXE_LINKER_FLAGS}")
  # flag | regular expression for a flag of the same kind already given
  set(compile_flags
    "-fstack-protector-strong|-f(no-)?stack-protector"
    "-fstack-clash-protection|-f(no-)?stack-clash-protection"
    "-fcf-protection|-f(no-)?cf-protection"
    "-Wformat|-W(no-)?format( |$)"
    "-Werror=format-security|format-security")
  foreach(entry IN LISTS compile_flags)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 flag)
    list(GET entry 1 given)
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
  foreach(flag -Wl,-z,relro -Wl,-z,now)
    string(REGEX REPLACE "^-Wl,-z," "" keyword "${flag}")
    if(NOT given_link MATCHES "-z,? *(no)?${keyword}")
      string(MAKE_C_IDENTIFIER "ggtkgv_links${flag}" result)
      check_linker_flag(CXX "${flag}" ${result})
      if(${result})
        add_link_options("${flag}")
      endif()
    endif()
  endforeach()
endfunction()
