// SPDX-License-Identifier: GPL-3.0-or-later
// The per-thread failure text of image sources and destinations.
#include "foundation/imageio/image_source_error.h"

namespace {
std::string& threadText() {
  thread_local std::string text;
  return text;
}
} // namespace

const std::string& lastImageError() {
  return threadText();
}

void setLastImageError(std::string_view text) {
  threadText().assign(text);
}
