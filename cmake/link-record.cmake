# SPDX-License-Identifier: MIT
# Included right after project() in the release builds (scripts/lib/reproducible.sh
# gives it as CMAKE_PROJECT_INCLUDE): the linker records every file it links
# in, for the artefact's bill of materials (packaging/bill_of_materials.py).
# GNU ld writes a link map into the build tree, ggtkgv.map; Emscripten's
# linker takes no map, so wasm-ld names each file it loads (--trace) in the
# build's log. Neither changes a byte of what is linked.
if(EMSCRIPTEN)
  add_link_options("LINKER:--trace")
else()
  add_link_options("LINKER:-Map=ggtkgv.map")
endif()
