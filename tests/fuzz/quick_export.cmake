# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of Quick Export's stored choices and the name parts a run makes of them (export
# layer).
if(TARGET pm_export)
  pm_add_fuzz_target(NAME quick_export SOURCES ${PM_FUZZ_DIR}/quick_export_fuzz.cpp LIBS pm_export)
endif()
