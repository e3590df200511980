# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the update package's signature check: key and signature texts and the package
# bytes, in memory and as a file (updater layer).
if(TARGET pm_updater)
  pm_add_fuzz_target(NAME update_signature SOURCES ${PM_FUZZ_DIR}/update_signature_fuzz.cpp LIBS pm_updater)
endif()
