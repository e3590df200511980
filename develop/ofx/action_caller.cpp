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

OfxStatus runEntry(OfxPlugin* plugin, const char* action, void* handle, PropertySet* inArgs,
                   PropertySet* outArgs) {
  const char* identifier = plugin->pluginIdentifier ? plugin->pluginIdentifier : "?";
  const char* name = action ? action : "?";
  PluginCallRecord record(identifier, name);
  try {
    return plugin->mainEntry(action, handle, inArgs ? inArgs->handle() : nullptr,
                             outArgs ? outArgs->handle() : nullptr);
  } catch (const std::exception& e) {
    pm::log::writef("ofx", "[OFX] plug-in '%s' threw out of %s: %s (counted as status 1)", identifier, name,
                    e.what());
  } catch (...) {
    pm::log::writef("ofx", "[OFX] plug-in '%s' threw out of %s (counted as status 1)", identifier, name);
  }
  return kOfxStatFailed;
}

} // namespace

OfxStatus callAction(OfxPlugin* plugin, const char* action, void* handle, PropertySet* inArgs,
                     PropertySet* outArgs) {
  const char* name = action ? action : "?";
  if (!plugin || !plugin->mainEntry) {
    pm::log::writef("ofx", "[OFX] %s not run: the plug-in has no entry point", name);
    return kOfxStatFailed;
  }
  const bool creating = handle && isAction(action, kOfxActionCreateInstance);
  if (creating) {
    Effect::from(handle)->plugin = plugin;
    Effect::from(handle)->state = 1;
  } else if (handle && isAction(action, kOfxActionDestroyInstance)) {
    Effect::from(handle)->state = 3;
  }
  const bool tracing = traceOn.load(std::memory_order_relaxed);
  double start = 0;
  if (tracing) {
    trace("action  →     %s", name);
    start = traceClock();
  }
  const OfxStatus status = runEntry(plugin, action, handle, inArgs, outArgs);
  if (creating)
    Effect::from(handle)->state = (status == kOfxStatOK || status == kOfxStatReplyDefault) ? 2 : 0;
  if (tracing)
    trace("action  ←     %-40s %s (%d)  %.2f ms", name, statusName(status), status,
          (traceClock() - start) * 1000.0);
  return status;
}

} // namespace jwofx
