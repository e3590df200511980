# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the lens-database XML reader.
if(TARGET pm_raw)
  pm_add_fuzz_target(NAME lens_xml SOURCES ${PM_FUZZ_DIR}/lens_xml_fuzz.cpp LIBS pm_raw)
endif()
