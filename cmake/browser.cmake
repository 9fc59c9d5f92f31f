# SPDX-License-Identifier: MIT
# The program for a page in a web browser (Emscripten): ggtkgv.wasm and
# ggtkgv.js, an ES module whose default export makes a new instance of the
# program; web/page.js starts it. Included by CMakeLists.txt.
#
# The program waits for keys with its stack suspended and the page running on
# (ASYNCIFY), so that a plain static host serves it: a Worker with shared
# memory would need cross-origin isolation headers. Suspending keeps its state
# in memory that the runtime takes from malloc, hence the small emmalloc
# rather than dlmalloc; the program itself allocates nothing.
set_target_properties(ggtkgv PROPERTIES SUFFIX ".js")
target_link_options(ggtkgv PRIVATE
  -sASYNCIFY
  -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=createGgtkgv
  # The page calls main itself, to get its result back as a Promise.
  -sINVOKE_RUN=0
  "-sEXPORTED_FUNCTIONS=_main,_ggtkgv_key"
  "-sEXPORTED_RUNTIME_METHODS=ccall"
  -sENVIRONMENT=web
  -sFILESYSTEM=0
  -sMALLOC=emmalloc
  # The terminal never waits: its code (the page's key handler, the line
  # discipline) needs none of the instrumentation that lets a function wait.
  "-sASYNCIFY_REMOVE=[\"ggtkgv_key\",\"console::LineDiscipline::*\"]"
  -sSUPPORT_LONGJMP=0
  -sDYNAMIC_EXECUTION=0
  # A page, not a command: 64 KiB of stack and 256 KiB of memory are plenty.
  -sTOTAL_STACK=65536
  -sINITIAL_MEMORY=262144
)
