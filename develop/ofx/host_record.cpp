// SPDX-License-Identifier: GPL-3.0-or-later
// The suite lookup and the host record plug-ins receive.
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"

#include <string_view>

namespace jwofx {

namespace {

// Answers a plug-in's suite requests from a fixed table and defines the record that carries this
// lookup to plug-ins. hostRecord pairs the handle of the host property set with fetchSuite, which
// searches kServedSuites and returns the matching suite's address, or null when there is none.
struct ServedSuite {
  std::string_view name;
  int version;
  const void* table;
};

constexpr ServedSuite kServedSuites[] = {
    {kOfxPropertySuite, 1, &propertySuite},
    {kOfxParameterSuite, 1, &parameterSuite},
    {kOfxParametricParameterSuite, 1, &parametricParameterSuite},
    {kOfxImageEffectSuite, 1, &imageEffectSuite},
    {kOfxMemorySuite, 1, &memorySuite},
    {kOfxMultiThreadSuite, 1, &multiThreadSuite},
    {kOfxMessageSuite, 1, &messageSuiteV1},
    {kOfxMessageSuite, 2, &messageSuiteV2},
    {kOfxProgressSuite, 1, &progressSuiteV1},
    {kOfxProgressSuite, 2, &progressSuiteV2},
    {kOfxTimeLineSuite, 1, &timeLineSuite},
    {kOfxDialogSuite, 1, &dialogSuite},
};

} // namespace

const void* fetchSuite(OfxPropertySetHandle, const char* suiteName, int suiteVersion) {
  // A string_view must not be built from a null pointer, so a null name is searched for as empty
  // text.
  const std::string_view name = suiteName ? suiteName : "";
  const void* found = nullptr;
  for (const ServedSuite& suite : kServedSuites) {
    // Both must match exactly, with no fallback to another version: version 3 of the message suite
    // yields null though 1 and 2 are served.
    if (suite.name == name && suite.version == suiteVersion) {
      found = suite.table;
      break;
    }
  }
  if (traceOn.load(std::memory_order_relaxed))
    trace("%s %s v%d", found ? "fetchSuite ok  " : "fetchSuite MISS", name.empty() ? "(null)" : suiteName,
          suiteVersion);
  return found;
}

OfxHost hostRecord = {hostProperties().handle(), fetchSuite};

} // namespace jwofx
