# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of assigned ICC profiles (develop layer): parsing, the tag-table reading, the road
# choice and the conversions through both roads.
if(TARGET pm_develop)
  pm_add_fuzz_target(NAME assigned_profile SOURCES ${PM_FUZZ_DIR}/assigned_profile_fuzz.cpp LIBS pm_develop)
endif()
