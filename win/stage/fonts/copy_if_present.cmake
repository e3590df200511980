# SPDX-License-Identifier: GPL-3.0-or-later
# Copies SRC into the folder DST when SRC exists (a missing font leaves the program's fallback).
if(EXISTS "${SRC}")
  file(COPY "${SRC}" DESTINATION "${DST}")
endif()
