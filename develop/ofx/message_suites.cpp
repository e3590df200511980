// SPDX-License-Identifier: GPL-3.0-or-later
// The message, progress, timeline and dialog suites.
//
// Messages go to the log (nobody is asked anything), progress to the trace, the timeline has one
// frame at time 0, and a dialog request is called back on the UI thread through the main-thread
// runner. All of them may be called from any thread; none takes the host lock.
#include "develop/ofx/action_caller.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"
#include "foundation/log.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace jwofx {

namespace {

// Longest message text in bytes, terminator included.
constexpr size_t kMessageBytes = 1024;

// Formats the text (cut to 1023 bytes; a null format is the empty text), logs and traces it.
void writeMessage(const char* messageType, bool persistent, const char* format, va_list args) {
  char text[kMessageBytes];
  text[0] = '\0';
  if (format && std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
  const char* type = messageType ? messageType : "?";
  try {
    pm::log::writef("ofx", persistent ? "[OFX %s persistent] %s" : "[OFX %s] %s", type, text);
  } catch (...) { // no memory for the line; the suite still answers
  }
  if (traceOn.load(std::memory_order_relaxed)) {
    if (persistent)
      trace("message %-8s (persistent) %s", type, text);
    else
      trace("message %-8s %s", type, text);
  }
}

OfxStatus message(void*, const char* messageType, const char*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeMessage(messageType, false, format, args);
  va_end(args);
  if (messageType && std::strcmp(messageType, kOfxMessageQuestion) == 0) {
    if (traceOn.load(std::memory_order_relaxed))
      trace("message QUESTION answered ReplyNo — nobody is here to be asked");
    return kOfxStatReplyNo;
  }
  return kOfxStatOK;
}

// Questions included: nothing is stored and nobody is asked.
OfxStatus setPersistentMessage(void*, const char* messageType, const char*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeMessage(messageType, true, format, args);
  va_end(args);
  return kOfxStatOK;
}

OfxStatus clearPersistentMessage(void* handle) {
  return handle ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus progressStartV1(void*, const char* label) {
  reportProgress("start", label, 0.0);
  return kOfxStatOK;
}

OfxStatus progressStartV2(void*, const char* messageText, const char* messageId) {
  if (!traceOn.load(std::memory_order_relaxed)) return kOfxStatOK;
  return detail::guardSuite([&] {
    std::string text = messageText ? messageText : "";
    if (messageId && *messageId) {
      text += " [";
      text += messageId;
      text += "]";
    }
    reportProgress("start", text.c_str(), 0.0);
    return kOfxStatOK;
  });
}

OfxStatus progressUpdate(void*, double progress) {
  reportProgress("update", "", progress);
  return kOfxStatOK;
}

OfxStatus progressEnd(void*) {
  reportProgress("end", "", 1.0);
  return kOfxStatOK;
}

OfxStatus getTime(void*, double* time) {
  if (!time) return kOfxStatErrBadHandle;
  *time = 0.0;
  if (traceOn.load(std::memory_order_relaxed))
    trace("timeline getTime → 0 (this host renders one still frame)");
  return kOfxStatOK;
}

OfxStatus gotoTime(void*, double time) {
  const OfxStatus status = time == 0.0 ? kOfxStatOK : kOfxStatFailed; // a NaN fails
  if (traceOn.load(std::memory_order_relaxed))
    trace("timeline gotoTime(%.3f) → %s — there is one frame and it is frame 0", time, statusName(status));
  return status;
}

OfxStatus getTimeBounds(void*, double* firstTime, double* lastTime) {
  if (!firstTime || !lastTime) return kOfxStatErrBadHandle;
  *firstTime = 0.0;
  *lastTime = 0.0;
  if (traceOn.load(std::memory_order_relaxed)) trace("timeline getTimeBounds → [0, 0]");
  return kOfxStatOK;
}

OfxStatus requestDialog(void* userData) {
  return dialogRequest(userData);
}

OfxStatus notifyRedrawPending() {
  if (traceOn.load(std::memory_order_relaxed)) trace("dialog  notifyRedrawPending → ReplyDefault");
  return kOfxStatReplyDefault;
}

// Runs on the UI thread: the plug-in is told only while it is still in the list.
void runDialogJob(const std::string& identifier, void* userData) {
  HostHold hold;
  if (!hold.held()) return;
  PluginEntry* entry = identifier.empty() ? nullptr : findPlugin(identifier);
  if (entry && entry->plugin) {
    PluginScope scope(*entry);
    callAction(entry->plugin, kOfxActionDialog, userData, nullptr, nullptr);
  } else if (traceOn.load(std::memory_order_relaxed)) {
    trace("dialog  DROPPED — '%s' is no longer loaded (a re-scan came first)", identifier.c_str());
  }
}

} // namespace

void reportProgress(const char* phase, const char* text, double fraction) {
  if (traceOn.load(std::memory_order_relaxed))
    trace("progress %-6s %-40s %.3f", phase ? phase : "", text ? text : "", fraction);
}

OfxStatus dialogRequest(void* userData) {
  return detail::guardSuite([&] {
    // The plug-in whose call runs on this thread: a request from any other thread (a plug-in's own
    // thread) must not reach whichever plug-in happens to be in a call elsewhere.
    std::string identifier = currentPlugin();
    if (traceOn.load(std::memory_order_relaxed))
      trace("dialog  request from '%s' — queued for the main thread as %s", identifier.c_str(),
            kOfxActionDialog);
    postToMainThread([identifier = std::move(identifier), userData] {
      try {
        runDialogJob(identifier, userData);
      } catch (const std::exception& e) {
        pm::log::writef("ofx", "[OFX] dialog for '%s' failed: %s", identifier.c_str(), e.what());
      } catch (...) {
        pm::log::writef("ofx", "[OFX] dialog for '%s' failed", identifier.c_str());
      }
    });
    return kOfxStatOK;
  });
}

constinit const OfxMessageSuiteV1 messageSuiteV1 = {message};
constinit const OfxMessageSuiteV2 messageSuiteV2 = {message, setPersistentMessage, clearPersistentMessage};
constinit const OfxProgressSuiteV1 progressSuiteV1 = {progressStartV1, progressUpdate, progressEnd};
constinit const OfxProgressSuiteV2 progressSuiteV2 = {progressStartV2, progressUpdate, progressEnd};
constinit const OfxTimeLineSuiteV1 timeLineSuite = {getTime, gotoTime, getTimeBounds};
constinit const OfxDialogSuiteV1 dialogSuite = {requestDialog, notifyRedrawPending};

} // namespace jwofx
