# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the search field's natural-language parser and the queries it builds (search).
if(TARGET pm_search)
  pm_add_fuzz_target(NAME query_parser SOURCES ${PM_FUZZ_DIR}/query_parser_fuzz.cpp LIBS pm_search)
endif()
