# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the rows the search index reads back from search.sqlite (search layer).
if(TARGET pm_search)
  pm_add_fuzz_target(NAME search_rows SOURCES ${PM_FUZZ_DIR}/search_rows_fuzz.cpp LIBS pm_search)
endif()
