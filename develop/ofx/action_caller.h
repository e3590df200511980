// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the host runs a plug-in's action.
#pragma once

#include "develop/ofx/ofx_abi.h"
#include "develop/ofx/property_set.h"

namespace jwofx {

// Statuses 0 ("OK") and 14 ("ReplyDefault") count as an action's success everywhere in the host.
inline bool actionSucceeded(OfxStatus status) {
  return status == kOfxStatOK || status == kOfxStatReplyDefault;
}

// Runs the action through the plug-in's mainEntry and returns its status (0 "OK" and 14
// "ReplyDefault" count as success everywhere in the host). handle is the instance (an Effect),
// another handle the action defines (a dialog's user data), or null; the argument sets may be
// null. For "OfxActionCreateInstance" the effect's plugin and state follow the creation (1 while
// it runs, 2 after success, 0 after failure); "OfxActionDestroyInstance" sets state 3. Traces the
// action and its status and duration while tracing is on, and records the call for the crash
// handler and the watcher. An exception out of mainEntry counts as status 1 and is logged.
// The caller holds jwofx::hostLock.
OfxStatus callAction(OfxPlugin* plugin, const char* action, void* handle, PropertySet* inArgs,
                     PropertySet* outArgs);

} // namespace jwofx
