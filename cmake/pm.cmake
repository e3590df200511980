# SPDX-License-Identifier: GPL-3.0-or-later
# Small helpers shared by every layer's CMakeLists.

# The layer list, and the check (at the end of the configure) that every link goes downward.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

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

# What keeps the build cheap as the code grows:
# - unity builds: every target (libraries, tests, tools) compiles its sources in batches of
#   PM_UNITY_BATCH_SIZE files, so shared headers are parsed once per batch instead of once per
#   file. New files join the batches by themselves. A file that cannot share a batch (file-local
#   names or macros that collide with another file's) gets SKIP_UNITY_BUILD_INCLUSION with a
#   comment saying why;
# - the mold linker when it is installed (the default linker otherwise);
# - ccache, when present, told that precompiled headers are safe to cache.
function(pm_setup_build_speed)
  if(PM_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON PARENT_SCOPE)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${PM_UNITY_BATCH_SIZE} PARENT_SCOPE)
  endif()
  find_program(PM_MOLD mold)
  if(PM_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
  get_filename_component(launcher_name "${CMAKE_CXX_COMPILER_LAUNCHER}" NAME)
  if(launcher_name STREQUAL "ccache")
    # Precompiled headers are cached only with these sloppiness settings (and -fpch-preprocess).
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                 ${CMAKE_CXX_COMPILER_LAUNCHER})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
    add_compile_options(-fpch-preprocess)
  endif()
endfunction()

# pm_precompile_gtk(<target>): the GTK, GLib and ATK headers precompiled for a target that
# includes them in many of its files.
function(pm_precompile_gtk target)
  target_precompile_headers(${target} PRIVATE <gtk/gtk.h>)
endfunction()

# pm_own_include_root(<target> <PUBLIC|PRIVATE|INTERFACE>)
# The target's include root is a symlink farm under the build tree that holds just the current
# folder, at its path from the repository root (headers are included as "foundation/log.h"): a
# header of another layer is found only through linking that layer, so an upward include fails
# to build.
function(pm_own_include_root target scope)
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/include_root>)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(parent ${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/include_root/${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/include_root/${rel} SYMBOLIC)
endfunction()

# pm_add_library(NAME <target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A layer's library. It exports only the layer's own folder (pm_own_include_root). The libraries
# it links must be of its own or a lower layer (cmake/layers.cmake checks every link).
function(pm_add_library)
  cmake_parse_arguments(A "" "NAME;TYPE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_TYPE)
    set(A_TYPE STATIC)
  endif()
  add_library(${A_NAME} ${A_TYPE} ${A_SOURCES})
  pm_own_include_root(${A_NAME} PUBLIC)
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# pm_vector_kernel_sources(<file> ...)
# Files that Highway compiles once per target: under AddressSanitizer their many short-lived
# vector temporaries made use-after-scope instrumentation cost minutes of compiling per file
# (ten for the develop's prelude). Their buffers are heap rows, which every other check still
# guards, so those files go without it. Clang's sanitizers cost far more again on them (over a
# quarter of an hour of CPU per file, against under a minute without), so a fuzz build compiles
# them uninstrumented: the fuzz targets aim at the parsers, whose code keeps every check, and the
# sanitizer test build (GCC) still runs the kernels under both sanitizers. Uninstrumented, Clang's
# -O1 is still what costs: its pipeline inlines Highway's always-inline operations before it
# simplifies them, so develop_kernel_simd.cpp took nine minutes of CPU at -O1 against two at -O2
# (and under one with line tables only, which is all a report needs of code without checks). A
# fuzz build at -O1 therefore compiles these files at -O2 -g1.
function(pm_vector_kernel_sources)
  if(PM_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=all)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    if(" ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} " MATCHES " -O1 ")
      set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -O2 -g1)
    endif()
  elseif(PM_SANITIZE STREQUAL "address")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize-address-use-after-scope)
  endif()
endfunction()

# pm_add_tests(NAME <binary> SOURCES ... LIBS ... [LABELS ...] [GTK_PCH])
# One GoogleTest binary per source folder; every test case runs in its own process with
# fresh XDG folders, TMPDIR, LC_ALL=C.UTF-8 and TZ=UTC (set up by pm_test_main).
function(pm_add_tests)
  cmake_parse_arguments(A "GTK_PCH" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE pm_testsupport ${A_LIBS})
  # A test's own code is checks and fixtures, its work done in the libraries: unoptimised, a test
  # batch compiles in half the time and still runs at the libraries' speed.
  target_compile_options(${A_NAME} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # GoogleTest's headers are the heaviest part of every test file: every test binary reuses the
  # one precompiled set (tests/CMakeLists.txt), but for one whose files include GTK (GTK_PCH),
  # which gets a set of its own with both.
  if(A_GTK_PCH)
    target_precompile_headers(${A_NAME} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    pm_precompile_gtk(${A_NAME})
  else()
    target_precompile_headers(${A_NAME} REUSE_FROM pm_test_pch)
  endif()
  # Every test case starts its own process, so start-up counts: a position-dependent binary
  # leaves the loader none of the several hundred thousand relative relocations of a sanitized
  # one. ThreadSanitizer keeps the default position-independent layout it expects.
  if(NOT PM_SANITIZE STREQUAL "thread")
    target_link_options(${A_NAME} PRIVATE -no-pie)
  endif()
  # The real program leaves its welcome window out under test unless a test asks for it.
  set(props TIMEOUT ${A_TIMEOUT} ENVIRONMENT "PM_DEV_NO_WELCOME=1")
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  # Window and drawing tests (gui) load GTK's themes, whose CSS parser calls strtod on every number
  # with the rest of the file behind it: under strict string checks the sanitizer reads that whole
  # rest each time, and one theme load took three seconds instead of a tenth. These tests run
  # without that one check (appended, so it overrides scripts/test.sh's); every other test and the
  # fuzz replays, which drive our own parsers, keep it.
  if(PM_SANITIZE STREQUAL "address" AND "gui" IN_LIST A_LABELS)
    list(APPEND props ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::strict_string_checks=0")
  endif()
  # pm_numeric_tests builds every binary labelled numeric, and only what they link.
  if("numeric" IN_LIST A_LABELS)
    if(NOT TARGET pm_numeric_tests)
      add_custom_target(pm_numeric_tests)
    endif()
    add_dependencies(pm_numeric_tests ${A_NAME})
  endif()
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# pm_add_folder_tests(NAME <prefix> LIBS ... [DEPENDS ...] [LABELS ...])
# A test folder's *_test.cpp files make the binary <prefix>_tests; its thread-heavy suites
# (*_concurrency_test.cpp) make <prefix>_concurrency_tests, labelled "concurrency" for the
# ThreadSanitizer run; its checks of vector kernels against their references (*_numeric_test.cpp)
# make <prefix>_numeric_tests, labelled "numeric", which CI also builds and runs optimised
# (scripts/test.sh): that binary needs only LIBS, so it is built without the DEPENDS programs.
# DEPENDS names programs the tests run, built first when they exist. LABELS (such as gui, for
# tests on a stage) go to every binary.
function(pm_add_folder_tests)
  cmake_parse_arguments(A "" "NAME" "LIBS;DEPENDS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB concurrency_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_concurrency_test.cpp)
  file(GLOB numeric_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_numeric_test.cpp)
  list(REMOVE_ITEM sources ${concurrency_sources} ${numeric_sources} "")
  set(binaries)
  if(sources)
    pm_add_tests(NAME ${A_NAME}_tests SOURCES ${sources} LIBS ${A_LIBS} LABELS ${A_LABELS})
    list(APPEND binaries ${A_NAME}_tests)
  endif()
  if(concurrency_sources)
    pm_add_tests(NAME ${A_NAME}_concurrency_tests SOURCES ${concurrency_sources} LIBS ${A_LIBS}
                 LABELS concurrency ${A_LABELS})
    list(APPEND binaries ${A_NAME}_concurrency_tests)
  endif()
  if(numeric_sources)
    pm_add_tests(NAME ${A_NAME}_numeric_tests SOURCES ${numeric_sources} LIBS ${A_LIBS}
                 LABELS numeric ${A_LABELS})
  endif()
  foreach(binary ${binaries})
    foreach(program ${A_DEPENDS})
      if(TARGET ${program})
        add_dependencies(${binary} ${program})
      endif()
    endforeach()
  endforeach()
endfunction()

# pm_program_module(<target> <entry>): a MODULE library that holds most of a program, which the
# program's small executable loads beside itself when a run needs it (foundation/program_module.h).
# It exports its entry and what the readers module binds to in a program (the foundation's file and
# image calls, platform/readers_exports.list); everything else binds inside it.
function(pm_program_module target entry)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(READ ${PROJECT_SOURCE_DIR}/platform/readers_exports.list exports)
  string(REGEX REPLACE "^[ \t\r\n]*{" "" exports "${exports}")
  string(REGEX REPLACE "}[ \t\r\n]*;[ \t\r\n]*$" "" exports "${exports}")
  file(WRITE ${map} "{\n  global:\n    ${entry};\n${exports}\n  local: *;\n};\n")
  set_target_properties(${target} PROPERTIES PREFIX "lib" OUTPUT_NAME ${target} LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
endfunction()

# pm_fast_start_program(<target>): an executable whose start is measured. The libraries it links
# (the foundation and the command table) are compiled with a section per function, so the
# linker drops what it never calls, and lld records only the shared libraries that the code it
# keeps calls (mold and the default linker would record every one that the whole batch object
# calls); a start then loads a handful of libraries instead of thirty.
function(pm_fast_start_program target)
  find_program(PM_LLD ld.lld)
  if(PM_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
  target_link_options(${target} PRIVATE LINKER:--gc-sections)
endfunction()
