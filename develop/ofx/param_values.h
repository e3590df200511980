// SPDX-License-Identifier: GPL-3.0-or-later
// How a parameter's value is laid out per type, the arguments of change actions, and telling a
// plug-in about a value it changed itself.
#pragma once

#include "develop/ofx/property_set.h"
#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <string_view>

namespace jwofx {

enum class ValueKind { none, real, integer, text };

struct ValueLayout {
  ValueKind kind = ValueKind::none;
  int components = 0; // 0 to 4
};

// The value kind and component count of a parameter type (exact comparison); kind none with 0
// components for groups, pages, push buttons, parametric parameters and unknown types.
ValueLayout valueLayout(std::string_view type);

// The arguments of a change action: an "inArgs" set naming the parameter (when the name is not
// empty) with the reason ("OfxChangeUserEdited" or "OfxChangePluginEdited"), time 0 and render
// scale 1, 1.
PropertySet changeArgs(std::string_view name, const char* reason);

// The option index of a text: its position in "OfxParamPropChoiceEnum", else in
// "OfxParamPropChoiceOption"; -1 for the empty text or one that is no option.
int32_t choiceIndex(const Param& param, std::string_view text);

// Applies the editor's values (parameter name to an array of components) to an instance against
// the values it last received, and announces the changes: begin, one instance-changed per changed
// parameter (per given parameter when force is set), end, reason "OfxChangeUserEdited". A
// parameter that vanished from values since previous is reset to its default; one absent from
// both is not touched; nothing at all runs when no parameter is concerned. Statuses are ignored.
// Under hostLock.
void applyValues(OfxPlugin* plugin, Effect& effect, const ns::Dict& values, const ns::Dict& previous,
                 bool force);

// A change notification chain stops at this depth on one instance.
inline constexpr int kMaxChangeDepth = 32;

// After paramSetValue stored a value: tells the plug-in (begin, instance-changed, end, reason
// "OfxChangePluginEdited") when the parameter belongs to a created instance and the value changed.
// Never about a parameter whose own notification is running, never deeper than kMaxChangeDepth.
// Runs on the thread the plug-in called from and takes no lock.
void notifyPluginEdited(Param& param, bool changed);

} // namespace jwofx
