# SPDX-License-Identifier: GPL-3.0-or-later
# pmtool answers the list of its commands, a bare call and an unknown name from its own copy of the
# commands module's table: each answer (output, errors, exit status) must be the module's own, and
# must come without loading the module.
# Usage: cmake -DPMTOOL=... -DHOST=... -P pmtool_table.cmake (HOST hands its command line to the module)
foreach(args "--help" "help" "" "no-such-command")
  execute_process(COMMAND ${PMTOOL} ${args} RESULT_VARIABLE tool_status OUTPUT_VARIABLE tool_out
                  ERROR_VARIABLE tool_err)
  execute_process(COMMAND ${HOST} ${args} RESULT_VARIABLE module_status OUTPUT_VARIABLE module_out
                  ERROR_VARIABLE module_err)
  if(NOT tool_status STREQUAL module_status OR NOT tool_out STREQUAL module_out OR NOT tool_err STREQUAL module_err)
    message(FATAL_ERROR "pmtool ${args}: ${tool_status}\n${tool_out}${tool_err}\nthe module: ${module_status}\n"
                        "${module_out}${module_err}")
  endif()
  if(NOT tool_out MATCHES "\n  render " AND NOT tool_err MATCHES "\n  render ")
    message(FATAL_ERROR "pmtool ${args} lists no render command:\n${tool_out}${tool_err}")
  endif()
  message(STATUS "pmtool ${args}: the module's answer (${tool_status})")
endforeach()
# The loader names every object it opens when LD_DEBUG=files.
set(ENV{LD_DEBUG} files)
execute_process(COMMAND ${PMTOOL} --help OUTPUT_QUIET ERROR_VARIABLE loads)
if(loads MATCHES "libpmtool_commands")
  message(FATAL_ERROR "pmtool --help loaded the commands module")
endif()
execute_process(COMMAND ${PMTOOL} sha256 ${PMTOOL} OUTPUT_QUIET ERROR_VARIABLE loads)
if(NOT loads MATCHES "libpmtool_commands")
  message(FATAL_ERROR "pmtool sha256 ran without the commands module: the loader's trace is not read right")
endif()
