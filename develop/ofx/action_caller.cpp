// SPDX-License-Identifier: GPL-3.0-or-later
// The action caller: instance bookkeeping, trace lines and the call record around mainEntry.
#include "develop/ofx/action_caller.h"

#include "develop/ofx/call_record.h"
#include "develop/ofx/trace.h"
#include "foundation/log.h"

#include <cstring>
#include <exception>

namespace jwofx {

namespace {

bool isAction(const char* action, const char* name) {
  return action && std::strcmp(action, name) == 0;
}

// The line about an exception out of mainEntry; what is null when the exception says nothing.
// Never throws: the callers run inside suite calls and queue tasks.
void logThrow(const char* identifier, const char* name, const char* what) noexcept {
  try {
    if (what)
      pm::log::writef("ofx", "[OFX] plug-in '%s' threw out of %s: %s (counted as status 1)", identifier, name,
                      what);
    else
      pm::log::writef("ofx", "[OFX] plug-in '%s' threw out of %s (counted as status 1)", identifier, name);
  } catch (...) {
  }
}

OfxStatus runEntry(OfxPlugin* plugin, const char* action, void* handle, PropertySet* inArgs,
                   PropertySet* outArgs) {
  const char* identifier = plugin->pluginIdentifier ? plugin->pluginIdentifier : "?";
  const char* name = action ? action : "?";
  PluginCallRecord record(identifier, name);
  try {
    return plugin->mainEntry(action, handle, inArgs ? inArgs->handle() : nullptr,
                             outArgs ? outArgs->handle() : nullptr);
  } catch (const std::exception& e) {
    logThrow(identifier, name, e.what());
  } catch (...) {
    logThrow(identifier, name, nullptr);
  }
  return kOfxStatFailed;
}

} // namespace

OfxStatus callAction(OfxPlugin* plugin, const char* action, void* handle, PropertySet* inArgs,
                     PropertySet* outArgs) {
  const char* name = action ? action : "?";
  if (!plugin || !plugin->mainEntry) {
    try {
      pm::log::writef("ofx", "[OFX] %s not run: the plug-in has no entry point", name);
    } catch (...) {
    }
    return kOfxStatFailed;
  }
  // The instance bookkeeping, when the handle is an effect's (a dialog's handle is its user data).
  Effect* effect = isAction(action, kOfxActionCreateInstance) || isAction(action, kOfxActionDestroyInstance)
                       ? Effect::from(handle)
                       : nullptr;
  const bool creating = effect && isAction(action, kOfxActionCreateInstance);
  if (creating) {
    effect->plugin = plugin;
    effect->state = 1;
  } else if (effect) {
    effect->state = 3;
  }
  const bool tracing = traceOn.load(std::memory_order_relaxed);
  double start = 0;
  if (tracing) {
    trace("action  →     %s", name);
    start = traceClock();
  }
  const OfxStatus status = runEntry(plugin, action, handle, inArgs, outArgs);
  if (creating) effect->state = (status == kOfxStatOK || status == kOfxStatReplyDefault) ? 2 : 0;
  if (tracing)
    trace("action  ←     %-40s %s (%d)  %.2f ms", name, statusName(status), status,
          (traceClock() - start) * 1000.0);
  return status;
}

} // namespace jwofx
