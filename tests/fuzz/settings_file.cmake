# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the settings file layer: the store over settings.json and the typed preferences
# read over it (shell layer).
if(TARGET pm_shell)
  pm_add_fuzz_target(NAME settings_file SOURCES ${PM_FUZZ_DIR}/settings_file_fuzz.cpp LIBS pm_shell)
endif()
