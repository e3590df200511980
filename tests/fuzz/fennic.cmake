# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz targets of the RAW bridge library's own parsers of file bytes.
pm_add_fuzz_target(NAME fennic_preview SOURCES ${PM_FUZZ_DIR}/fennic_preview_fuzz.cpp LIBS fennic_ffi_core)
pm_add_fuzz_target(NAME fennic_raw SOURCES ${PM_FUZZ_DIR}/fennic_raw_fuzz.cpp LIBS fennic_ffi_core)
