# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz targets of the mask-list and spot-list readers, writers and edits.
pm_add_fuzz_target(NAME mask_list SOURCES ${PM_FUZZ_DIR}/mask_list_fuzz.cpp LIBS pm_editor)
pm_add_fuzz_target(NAME spot_list SOURCES ${PM_FUZZ_DIR}/spot_list_fuzz.cpp LIBS pm_editor)
