# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the JSON reader and writer.
pm_add_fuzz_target(NAME json SOURCES ${PM_FUZZ_DIR}/json_fuzz.cpp LIBS pm_foundation)
