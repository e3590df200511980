# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the rows the catalog reads back from catalog.sqlite (model layer).
if(TARGET pm_model)
  pm_add_fuzz_target(NAME catalog_rows SOURCES ${PM_FUZZ_DIR}/catalog_rows_fuzz.cpp LIBS pm_model)
endif()
