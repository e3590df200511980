# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the crash files read back at start: the pending crash text, its summary and its
# symbolisation with the dump it names (feedback layer).
if(TARGET pm_feedback)
  pm_add_fuzz_target(NAME crash_report SOURCES ${PM_FUZZ_DIR}/crash_report_fuzz.cpp LIBS pm_feedback)
endif()
