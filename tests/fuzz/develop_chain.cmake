# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz targets of the Negative Development record and the mask engine's develop chain.
pm_add_fuzz_target(NAME negative_settings SOURCES ${PM_FUZZ_DIR}/negative_settings_fuzz.cpp LIBS pm_editor)
pm_add_fuzz_target(NAME develop_chain SOURCES ${PM_FUZZ_DIR}/develop_chain_fuzz.cpp LIBS pm_editor)
