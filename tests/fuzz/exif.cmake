# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the EXIF/TIFF reader and the image header readers.
pm_add_fuzz_target(NAME exif SOURCES ${PM_FUZZ_DIR}/exif_fuzz.cpp LIBS pm_foundation)
