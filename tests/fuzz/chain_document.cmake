# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the chain reader (chain text, and a packet holding a chain).
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME chain_document SOURCES ${PM_FUZZ_DIR}/chain_document_fuzz.cpp LIBS pm_decode pm_xmp)
endif()
