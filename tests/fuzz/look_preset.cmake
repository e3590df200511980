# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the look-preset parser and its big-table, LookTable and RGB table decoders.
if(TARGET pm_editor)
  pm_add_fuzz_target(NAME look_preset SOURCES ${PM_FUZZ_DIR}/look_preset_fuzz.cpp LIBS pm_editor)
endif()
