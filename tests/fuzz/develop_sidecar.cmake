# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the editor's develop reading: sidecar texts and the develop's JSON form.
if(TARGET pm_editor)
  pm_add_fuzz_target(NAME develop_sidecar SOURCES ${PM_FUZZ_DIR}/develop_sidecar_fuzz.cpp LIBS pm_editor)
endif()
