# SPDX-License-Identifier: GPL-3.0-or-later
# The layers of the program and the check that a library links only downward.

# The layers, lowest first: each is a folder of the repository, and a target belongs to the layer
# of the longest of these folders that holds its CMakeLists.txt (browser/grid is in browser,
# browser/inspector in a layer of its own). The top-level CMakeLists.txt adds them in this order.
# A target outside every layer (tests, benchmarks) is not checked.
set(PM_LAYERS
  foundation fennic_ffi win/shell win/stage win/native nui xmp platform model platform/offline decode
  cache raw browser browser/inspector develop develop/ofx editor export export/ui ai search mcp
  win/updater win/feedback win/window win/app tools)

# pm_layer_of(<out-var> <folder>): the layer a folder relative to the source root belongs to, as
# its index in PM_LAYERS (or -1 outside every layer); <out-var>_NAME is set to the layer's name.
function(pm_layer_of out folder)
  set(best -1)
  set(best_name "")
  set(best_length 0)
  set(index 0)
  foreach(layer IN LISTS PM_LAYERS)
    string(LENGTH "${layer}" length)
    if((folder STREQUAL layer OR folder MATCHES "^${layer}/") AND length GREATER best_length)
      set(best ${index})
      set(best_name ${layer})
      set(best_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
  set(${out}_NAME "${best_name}" PARENT_SCOPE)
endfunction()

# The layer of a target, from the folder that defined it.
function(_pm_target_layer out target)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}")
  pm_layer_of(layer "${folder}")
  set(${out} ${layer} PARENT_SCOPE)
  set(${out}_NAME "${layer_NAME}" PARENT_SCOPE)
  set(${out}_FOLDER "${folder}" PARENT_SCOPE)
endfunction()

# Every target defined in <dir> and the folders below it.
function(_pm_targets_below out dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _pm_targets_below(below "${sub}")
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Runs once the whole tree is configured, so a library named before its folder was added (a
# forward reference) is checked as well as any other: every link of a layered target (PUBLIC,
# PRIVATE or INTERFACE, made through pm_add_library or target_link_libraries) to a target of the
# build must go to the same or a lower layer, and a pm_* name must be a target of the build.
# Every upward link is reported at once.
function(pm_check_layer_links)
  _pm_targets_below(targets "${CMAKE_SOURCE_DIR}")
  set(faults "")
  foreach(target IN LISTS targets)
    _pm_target_layer(own ${target})
    if(own EQUAL -1)
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    set(names "")
    foreach(item IN LISTS links interface_links)
      # A static library's private links reach its interface as $<LINK_ONLY:name>.
      if(item MATCHES "^\\$<LINK_ONLY:([^<>]+)>$")
        set(item "${CMAKE_MATCH_1}")
      endif()
      list(APPEND names "${item}")
    endforeach()
    list(REMOVE_DUPLICATES names)
    foreach(name IN LISTS names)
      if(TARGET ${name})
        get_target_property(imported ${name} IMPORTED)
        if(imported)
          continue()
        endif()
        _pm_target_layer(theirs ${name})
        if(theirs GREATER own)
          string(APPEND faults "\n  ${target} (layer ${own_NAME}, ${own_FOLDER}) links ${name} (layer ${theirs_NAME}, "
                 "${theirs_FOLDER}), a higher layer")
        endif()
      elseif(name MATCHES "^pm_[A-Za-z0-9_]+$")
        string(APPEND faults "\n  ${target} (layer ${own_NAME}, ${own_FOLDER}) links ${name}, which no folder "
               "of the build defines")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "A library links only libraries of its own or a lower layer (cmake/layers.cmake "
            "lists them, lowest first):${faults}")
  endif()
endfunction()

# The check runs at the end of the top-level folder, once per configure.
get_property(pm_layer_check_scheduled GLOBAL PROPERTY PM_LAYER_CHECK_SCHEDULED)
if(NOT pm_layer_check_scheduled)
  set_property(GLOBAL PROPERTY PM_LAYER_CHECK_SCHEDULED TRUE)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL pm_check_layer_links)
endif()
