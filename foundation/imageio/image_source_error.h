// SPDX-License-Identifier: GPL-3.0-or-later
// The per-thread failure text of image sources and destinations.
//
// Every thread has its own text, made on first use and freed when the thread ends. Failing
// operations set it; nothing clears it on success, so read it only right after a failure.
#pragma once

#include <string>
#include <string_view>

// The calling thread's last failure text of an image source or destination operation.
const std::string& lastImageError();

// Sets the calling thread's last failure text.
void setLastImageError(std::string_view text);
