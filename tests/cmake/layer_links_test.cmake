# SPDX-License-Identifier: GPL-3.0-or-later
# Configures one small project of layer_link_cases.cmake with cmake/pm.cmake and checks that the
# configure succeeds or fails with the case's message.
# cmake -DCASE=<name> -DPM_SOURCE_DIR=<repository> -DWORK_DIR=<scratch> -DGENERATOR=<generator> -P ...
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layer_link_cases.cmake)
if(NOT DEFINED ${CASE}_folders)
  message(FATAL_ERROR "no layer link case named '${CASE}'")
endif()

set(src ${WORK_DIR}/${CASE}/src)
set(bin ${WORK_DIR}/${CASE}/build)
file(REMOVE_RECURSE ${WORK_DIR}/${CASE})
file(WRITE ${src}/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(layer_case LANGUAGES C)\ninclude(${PM_SOURCE_DIR}/cmake/pm.cmake)\n")
set(added "")
foreach(entry IN LISTS ${CASE}_folders)
  string(FIND "${entry}" ":" colon)
  string(SUBSTRING "${entry}" 0 ${colon} folder)
  math(EXPR start "${colon} + 1")
  string(SUBSTRING "${entry}" ${start} -1 command)
  if(NOT folder IN_LIST added)
    list(APPEND added ${folder})
    file(APPEND ${src}/CMakeLists.txt "add_subdirectory(${folder})\n")
    file(WRITE ${src}/${folder}/x.c "int x;\n")
  endif()
  file(APPEND ${src}/${folder}/CMakeLists.txt "${command}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if("${${CASE}_error}" STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the configure failed where it should succeed:\n${output}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "the configure succeeded where it should fail with '${${CASE}_error}'")
  endif()
  if(NOT output MATCHES "${${CASE}_error}")
    message(FATAL_ERROR "the configure failed without '${${CASE}_error}':\n${output}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR}/${CASE})
