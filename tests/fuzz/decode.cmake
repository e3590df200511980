# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the image decoder (every back end reachable from a file's bytes).
pm_add_fuzz_target(NAME decode SOURCES ${PM_FUZZ_DIR}/decode_fuzz.cpp LIBS pm_foundation)
