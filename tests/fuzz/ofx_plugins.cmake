# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the OpenFX host's turned-off list and its scan of a plug-in folder (the develop
# layer's OpenFX host).
if(TARGET pm_ofx)
  pm_add_fuzz_target(NAME ofx_plugins SOURCES ${PM_FUZZ_DIR}/ofx_plugins_fuzz.cpp LIBS pm_ofx)
endif()
