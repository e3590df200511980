# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of HTTP answers as the updater's client and the feedback sender read them, served
# from 127.0.0.1 (updater and feedback layers).
if(TARGET pm_updater AND TARGET pm_feedback)
  pm_add_fuzz_target(NAME http_answer SOURCES ${PM_FUZZ_DIR}/http_answer_fuzz.cpp LIBS pm_updater pm_feedback)
endif()
