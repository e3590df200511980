# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the image decoder (every back end reachable from a file's bytes).
pm_add_fuzz_target(NAME decode SOURCES ${PM_FUZZ_DIR}/decode_fuzz.cpp LIBS pm_foundation)
# Camera RAW previews come from the RAW helper beside the target: LibRaw never runs in it, so its
# own faults cost an input its preview, not the run.
foreach(t decode_fuzz decode_fuzz_replay)
  if(TARGET ${t} AND TARGET fennic_helper)
    add_dependencies(${t} fennic_helper)
  endif()
endforeach()
