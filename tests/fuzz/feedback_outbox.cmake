# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the feedback outbox's entry files: listing, reading and queueing again (feedback
# layer).
if(TARGET pm_feedback)
  pm_add_fuzz_target(NAME feedback_outbox SOURCES ${PM_FUZZ_DIR}/feedback_outbox_fuzz.cpp LIBS pm_feedback)
endif()
