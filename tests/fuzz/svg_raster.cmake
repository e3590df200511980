# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the SVG rasteriser (decode layer).
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME svg_raster SOURCES ${PM_FUZZ_DIR}/svg_raster_fuzz.cpp LIBS pm_decode)
endif()
