# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the Feedback window's stored chat history: its reader, its writer and the
# History field's lines (feedback layer).
if(TARGET pm_feedback)
  pm_add_fuzz_target(NAME chat_history SOURCES ${PM_FUZZ_DIR}/chat_history_fuzz.cpp LIBS pm_feedback)
endif()
