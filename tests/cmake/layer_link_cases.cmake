# SPDX-License-Identifier: GPL-3.0-or-later
# The small projects the layer check is tried on. Each case lists its folders in the order the
# project adds them, as "<folder>:<command>" (the command goes into that folder's CMakeLists.txt),
# and what the configure must say: empty when it must succeed, else a pattern of its error.

set(PM_LAYER_LINK_CASES
  DownwardLinksConfigure UpwardForwardReferenceFails UpwardPrivateLinkFails
  NestedFolderIsItsOwnLayer SameLayerAndUnlayeredFoldersConfigure UnknownLibraryFails
  PlainTargetLinksAreCheckedToo)

# A higher layer links lower ones, publicly and privately, named after they were defined.
set(DownwardLinksConfigure_folders
  "foundation:pm_add_library(NAME pm_low SOURCES x.c)"
  "xmp:pm_add_library(NAME pm_middle SOURCES x.c PUBLIC_LIBS pm_low)"
  "editor:pm_add_library(NAME pm_high SOURCES x.c PUBLIC_LIBS pm_middle PRIVATE_LIBS pm_low)")
set(DownwardLinksConfigure_error "")

# The lower library names the higher one before its folder is added.
set(UpwardForwardReferenceFails_folders
  "foundation:pm_add_library(NAME pm_low SOURCES x.c PUBLIC_LIBS pm_high)"
  "editor:pm_add_library(NAME pm_high SOURCES x.c)")
set(UpwardForwardReferenceFails_error
  "pm_low \\(layer foundation, foundation\\) links pm_high \\(layer editor, editor\\), a higher layer")

# The higher folder is added first and the lower one links it privately.
set(UpwardPrivateLinkFails_folders
  "mcp:pm_add_library(NAME pm_high SOURCES x.c)"
  "decode:pm_add_library(NAME pm_low SOURCES x.c PRIVATE_LIBS pm_high)")
set(UpwardPrivateLinkFails_error
  "pm_low \\(layer decode, decode\\) links pm_high \\(layer mcp, mcp\\), a higher layer")

# browser/inspector is a layer above browser, which holds browser/services.
set(NestedFolderIsItsOwnLayer_folders
  "browser/inspector:pm_add_library(NAME pm_tabs SOURCES x.c)"
  "browser/services:pm_add_library(NAME pm_services SOURCES x.c PUBLIC_LIBS pm_tabs)")
set(NestedFolderIsItsOwnLayer_error
  "pm_services \\(layer browser, browser/services\\) links pm_tabs \\(layer browser/inspector, browser/inspector\\)")

# Libraries of one layer link each other both ways; a test folder is in no layer and links any.
set(SameLayerAndUnlayeredFoldersConfigure_folders
  "browser/grid:pm_add_library(NAME pm_cells SOURCES x.c PUBLIC_LIBS pm_services)"
  "browser/services:pm_add_library(NAME pm_services SOURCES x.c PRIVATE_LIBS pm_cells)"
  "tools:pm_add_library(NAME pm_top SOURCES x.c PUBLIC_LIBS pm_cells)"
  "tests/browser:add_executable(browser_tests x.c)"
  "tests/browser:target_link_libraries(browser_tests PRIVATE pm_top pm_cells)")
set(SameLayerAndUnlayeredFoldersConfigure_error "")

set(UnknownLibraryFails_folders
  "model:pm_add_library(NAME pm_rows SOURCES x.c PUBLIC_LIBS pm_missing)")
set(UnknownLibraryFails_error "pm_rows \\(layer model, model\\) links pm_missing, which no folder of the build defines")

# A target made without pm_add_library is held to the same rule.
set(PlainTargetLinksAreCheckedToo_folders
  "win/app:pm_add_library(NAME pm_entry SOURCES x.c)"
  "platform:add_library(readers MODULE x.c)"
  "platform:target_link_libraries(readers PRIVATE pm_entry)")
set(PlainTargetLinksAreCheckedToo_error
  "readers \\(layer platform, platform\\) links pm_entry \\(layer win/app, win/app\\), a higher layer")
