# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a binary's dynamic section names GTK 3: pmtool and what it loads run without a desktop.
# Usage: cmake -DBINARIES="a;b" -P links_no_gtk.cmake
foreach(binary ${BINARIES})
  execute_process(COMMAND readelf -d ${binary} RESULT_VARIABLE status OUTPUT_VARIABLE dynamic ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf -d ${binary} failed: ${err}")
  endif()
  if(dynamic MATCHES "libgtk-3")
    message(FATAL_ERROR "${binary} links GTK 3:\n${dynamic}")
  endif()
  message(STATUS "${binary}: no GTK")
endforeach()
