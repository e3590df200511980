// SPDX-License-Identifier: GPL-3.0-or-later
// The suites the host serves, their lookup, the host record plug-ins receive, and the host
// services only the suites use.
//
// The tables are constant and may be read from any thread. No C++ exception leaves a suite
// function: allocation failures answer kOfxStatErrMemory, anything else kOfxStatFailed.
#pragma once

#include "develop/ofx/ofx_abi.h"
#include "develop/ofx/property_set.h"

#include <functional>
#include <new>
#include <string>

namespace jwofx {

extern const OfxPropertySuiteV1 propertySuite;
extern const OfxParameterSuiteV1 parameterSuite;
extern const OfxParametricParameterSuiteV1 parametricParameterSuite;
extern const OfxImageEffectSuiteV1 imageEffectSuite;
extern const OfxMemorySuiteV1 memorySuite;
extern const OfxMultiThreadSuiteV1 multiThreadSuite;
extern const OfxMessageSuiteV1 messageSuiteV1;
extern const OfxMessageSuiteV2 messageSuiteV2;
extern const OfxProgressSuiteV1 progressSuiteV1;
extern const OfxProgressSuiteV2 progressSuiteV2;
extern const OfxTimeLineSuiteV1 timeLineSuite;
extern const OfxDialogSuiteV1 dialogSuite;

// The table of a served suite name and version, or null (names compared byte for byte, the
// version exactly; the host argument is ignored).
const void* fetchSuite(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);

// The record every plug-in's setHost receives: the host property set and fetchSuite.
extern OfxHost hostRecord;

// ---- Parametric curves

// The most curves a parametric parameter may have: its dimension comes from the plug-in and
// sizes the curve list.
inline constexpr int kMaxCurves = 64;
// The first integer of "OfxParamPropParametricDimension", 1 when absent, empty or below 2, at
// most kMaxCurves.
int curveCount(const Param& param);
// Curve index, the list lengthened with empty curves up to it; null below 0 or at curveCount and
// beyond.
Curve* curveAt(Param& param, int index);
// Replaces the value of the point at exactly that key, or adds the point in key order; gives the
// point's position. The key is not NaN (the suite refuses those).
int addControlPoint(Curve& curve, double key, double value);

// ---- Multi-thread suite

// Runs func(i, n, customArg) for i in [0, n): index 0 on the calling thread, the others on
// threads of their own below normal priority (two hardware threads stay free). An index whose
// thread cannot start runs on the calling thread after index 0.
OfxStatus multiThread(OfxThreadFunctionV1* func, unsigned int nThreads, void* customArg);
// Hardware threads, at least 1 (a test may fix the number).
unsigned int hardwareThreads();

// ---- Progress and dialogs

// Traces "progress <phase> <text> <fraction>" while tracing is on; nothing else.
void reportProgress(const char* phase, const char* text, double fraction);
// Queues OfxActionDialog with user_data for the plug-in whose call runs on the calling thread;
// answers at once. Requests from other threads carry no plug-in and are dropped when they run.
OfxStatus dialogRequest(void* userData);

namespace detail {

// Runs f, turning an exception into a status: bad_alloc kOfxStatErrMemory, others kOfxStatFailed.
template <class F> OfxStatus guardSuite(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

// Test hooks of the multi-thread suite: a fixed number of hardware threads (0: the system's),
// worker starts that fail as if the system refused a thread, and a call when a mutexLock finds the
// mutex held by another thread and begins to wait (with the mutex's own lock held; null: none).
void setHardwareThreadsForTesting(unsigned int count);
void failNextWorkerStarts(int count);
void setMutexWaitHookForTesting(void (*hook)());

} // namespace detail

} // namespace jwofx
