// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter palette's way into the host: the live instance of the plug-in it shows, one
// parameter changed at a time, and button presses.
//
// Threading: every call takes jwofx::hostLock for its whole length and runs the plug-in's
// actions on the caller's thread; pressButton must be called on the main thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <string>
#include <vector>

namespace jwofx {

// Replaces the plug-in's live instance (and drops its render instance) with one created with the
// values, project size 1920 x 1080. The error text, empty on success. Scans when the list is empty.
std::string openLiveInstance(const std::string& identifier, const ns::Dict& values);

// Sets one parameter of the live instance (an empty component list resets it to its default)
// and tells the plug-in (begin, instance-changed, end; reason "OfxChangeUserEdited"), whether or
// not the value changed. The error text, empty on success. Never scans.
std::string setLiveParameter(const std::string& name, const std::vector<ns::Any>& components,
                             const std::string& identifier);

// Tells the plug-in its button was pressed, through its live instance, else its render instance,
// else a temporary instance made for the press. The error text, empty on success.
std::string pressButton(const std::string& name, const std::string& identifier);

} // namespace jwofx
