// SPDX-License-Identifier: GPL-3.0-or-later
// The model source lines the build embedded (the file CMake's PM_MODEL_SOURCES names).
#pragma once

#include <cstddef>

namespace pm::ai::models {

extern const char kModelSourcesText[]; // not NUL-terminated
extern const size_t kModelSourcesSize;

} // namespace pm::ai::models
