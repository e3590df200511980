# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the thumbnail cache's JPEG XL level reader (a level file as read from disk).
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME preview_level SOURCES ${PM_FUZZ_DIR}/preview_level_fuzz.cpp LIBS pm_decode)
endif()
