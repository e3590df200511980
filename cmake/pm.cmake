# SPDX-License-Identifier: GPL-3.0-or-later
# Small helpers shared by every layer's CMakeLists.

function(pm_setup_sanitizers)
  if(PM_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  elseif(PM_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT PM_SANITIZE STREQUAL "")
    message(FATAL_ERROR "PM_SANITIZE must be empty, 'address' or 'thread'")
  endif()
endfunction()

# pm_add_library(NAME <target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A layer's library. Its include root is the repository root, so headers are included as
# "foundation/log.h"; only the layer's own folder is exported (see pm_export_headers).
function(pm_add_library)
  cmake_parse_arguments(A "" "NAME;TYPE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_TYPE)
    set(A_TYPE STATIC)
  endif()
  add_library(${A_NAME} ${A_TYPE} ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include_root>)
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  # Each layer exports only its own folder: a symlink farm under the build tree holds just
  # this folder, so including another layer's header without linking it fails to build.
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(parent ${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/include_root/${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/include_root/${rel} SYMBOLIC)
endfunction()

# pm_add_tests(NAME <binary> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest binary per source folder; every test case runs in its own process with
# fresh XDG folders, TMPDIR, LC_ALL=C.UTF-8 and TZ=UTC (set up by pm_test_main).
function(pm_add_tests)
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE pm_testsupport ${A_LIBS})
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
