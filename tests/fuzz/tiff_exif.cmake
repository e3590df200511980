# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the metadata reader of picture files (TIFF, DNG, JPEG, RAF).
if(TARGET pm_raw)
  pm_add_fuzz_target(NAME tiff_exif SOURCES ${PM_FUZZ_DIR}/tiff_exif_fuzz.cpp LIBS pm_raw)
endif()
