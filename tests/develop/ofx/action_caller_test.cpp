// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the action caller and the suites' exception guard, with plug-ins written here in C++.
#include "develop/ofx/action_caller.h"

#include "develop/ofx/call_record.h"
#include "develop/ofx/trace.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ofxtest::countOf;
using ofxtest::logText;
using testing::HasSubstr;

// What the plug-in below saw during its last action.
int32_t stateDuringAction = -1;
// Copied inside the entry point because the live list is empty again by the time callAction has
// returned.
std::vector<jwofx::RunningCall> callsDuringAction;
// Shared by the tests and kept between calls, so a test that sets another status puts kOfxStatOK
// back, or later renders would answer with it.
OfxStatus nextAnswer = kOfxStatOK;

// Takes its snapshot before it can throw, so state and running calls are known even for a throwing
// action. With a null handle stateDuringAction keeps the value of an earlier call. A handle that
// is passed must be an effect's, since the result of Effect::from is used unchecked.
OfxStatus recordingEntry(const char* action, const void* handle, OfxPropertySetHandle, OfxPropertySetHandle) {
  if (handle) stateDuringAction = jwofx::Effect::from(handle)->state;
  callsDuringAction = jwofx::runningCalls();
  // The null test comes first: building a std::string from a null pointer is undefined, and some
  // tests call without an action name.
  if (action && std::string(action) == "throw std") throw std::runtime_error("out of film");
  // An int carries no what(), so this takes the path where the log line has no message to add.
  if (action && std::string(action) == "throw other") throw 42;
  return nextAnswer;
}

OfxPlugin recordingPlugin = {kOfxImageEffectPluginApi, 1, "org.test.recorder", 1, 0, nullptr, recordingEntry};

// The states run 0 before creation, 1 while the plug-in creates, 2 once created and 3 from
// destruction on. A failed creation falls back to 0.
TEST(OfxActionCaller, CreationMovesTheInstanceState) {
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  struct Case {
    OfxStatus answer;
    int32_t after;
  };
  for (const Case& c : {Case{kOfxStatOK, 2}, Case{kOfxStatReplyDefault, 2}, Case{kOfxStatFailed, 0},
                        Case{kOfxStatErrMemory, 0}}) {
    // A new effect for each row, so that a 2 left by a successful creation cannot hide a failed
    // one.
    jwofx::Effect effect;
    nextAnswer = c.answer;
    EXPECT_EQ(
        jwofx::callAction(&recordingPlugin, kOfxActionCreateInstance, effect.handle(), nullptr, nullptr),
        c.answer);
    // Read inside the plug-in: the state moves to 1 before the entry point runs, and the answer
    // decides the final value afterwards.
    EXPECT_EQ(stateDuringAction, 1);
    EXPECT_EQ(effect.state, c.after) << c.answer;
    EXPECT_EQ(effect.plugin, &recordingPlugin);
  }
  nextAnswer = kOfxStatOK;
  jwofx::Effect effect;
  // Set by hand to what a successful creation leaves, without calling the plug-in.
  effect.state = 2;
  jwofx::callAction(&recordingPlugin, kOfxActionDestroyInstance, effect.handle(), nullptr, nullptr);
  EXPECT_EQ(stateDuringAction, 3);
  EXPECT_EQ(effect.state, 3);
  jwofx::callAction(&recordingPlugin, kOfxImageEffectActionRender, effect.handle(), nullptr, nullptr);
  EXPECT_EQ(effect.state, 3) << "other actions leave the state alone";
  // Creation stored the plug-in in the loop above; this effect never went through it, and neither
  // destruction nor rendering fills the pointer.
  EXPECT_EQ(effect.plugin, nullptr);
}

TEST(OfxActionCaller, EachCallIsRecordedWhileItRuns) {
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  jwofx::callAction(&recordingPlugin, kOfxImageEffectActionRender, nullptr, nullptr, nullptr);
  ASSERT_EQ(callsDuringAction.size(), 1u);
  EXPECT_EQ(callsDuringAction[0].plugin, "org.test.recorder");
  EXPECT_EQ(callsDuringAction[0].action, kOfxImageEffectActionRender);
  EXPECT_TRUE(jwofx::runningCalls().empty()) << "and forgotten when it returns";
  {
    // Plays a call already running on this thread. Its record lasts until the block ends, so the
    // action below is nested in it and listed second, with the higher serial.
    jwofx::PluginCallRecord outer("org.test.outer", "OfxGetPlugin");
    jwofx::callAction(&recordingPlugin, nullptr, nullptr, nullptr, nullptr);
  }
  ASSERT_EQ(callsDuringAction.size(), 2u);
  EXPECT_EQ(callsDuringAction[0].action, "OfxGetPlugin");
  EXPECT_EQ(callsDuringAction[1].action, "?");
  EXPECT_LT(callsDuringAction[0].serial, callsDuringAction[1].serial);
  const std::string longName(300, 'n');
  {
    // A record keeps at most 127 characters of a name, so 300 become the first 127. A null action
    // is stored as "?", as in callAction.
    jwofx::PluginCallRecord cut(longName.c_str(), nullptr);
    ASSERT_EQ(jwofx::runningCalls().size(), 1u);
    EXPECT_EQ(jwofx::runningCalls()[0].plugin, longName.substr(0, 127));
    EXPECT_EQ(jwofx::runningCalls()[0].action, "?");
  }
}

TEST(OfxActionCaller, AnExceptionOutOfAPluginCountsAsFailure) {
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  EXPECT_EQ(jwofx::callAction(&recordingPlugin, "throw std", nullptr, nullptr, nullptr), kOfxStatFailed);
  EXPECT_EQ(jwofx::callAction(&recordingPlugin, "throw other", nullptr, nullptr, nullptr), kOfxStatFailed);
  const std::string log = logText();
  EXPECT_THAT(
      log, HasSubstr("[ofx] [OFX] plug-in 'org.test.recorder' threw out of throw std: out of film (counted "
                     "as status 1)\n"));
  EXPECT_THAT(log,
              HasSubstr("[ofx] [OFX] plug-in 'org.test.recorder' threw out of throw other (counted as status "
                        "1)\n"));
  // The record must also go when the plug-in leaves by an exception, or a later crash would be
  // blamed on it.
  EXPECT_TRUE(jwofx::runningCalls().empty());
}

TEST(OfxActionCaller, ActionsAreTracedWithStatusAndDuration) {
  jwofx::traceOn = true;
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  // A status the trace has no name for: it prints "Stat?" and keeps the number.
  nextAnswer = 15;
  jwofx::callAction(&recordingPlugin, kOfxActionLoad, nullptr, nullptr, nullptr);
  nextAnswer = kOfxStatOK;
  jwofx::callAction(&recordingPlugin, nullptr, nullptr, nullptr, nullptr);
  // Without a plug-in there is no entry point to call, so the answer is a failure and not the
  // kOfxStatOK in nextAnswer.
  EXPECT_EQ(jwofx::callAction(nullptr, kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatFailed);
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("action  →     OfxActionLoad\n"));
  char expected[128];
  // The name is padded to 40 columns, so the 13 characters of OfxActionLoad are followed by 27
  // spaces. The text stops before the duration, which differs from run to run and is matched by
  // pattern below.
  std::snprintf(expected, sizeof expected, "action  ←     %-40s %s (%d)  ", kOfxActionLoad, "Stat?", 15);
  EXPECT_THAT(log, HasSubstr(expected));
  EXPECT_THAT(log, HasSubstr("action  →     ?\n"));
  std::snprintf(expected, sizeof expected, "action  ←     %-40s %s (%d)  ", "?", "OK", 0);
  EXPECT_THAT(log, HasSubstr(expected));
  EXPECT_THAT(log, testing::ContainsRegex("OK \\(0\\)  [0-9]+\\.[0-9]{2} ms\n"));
}

TEST(OfxSuiteGuard, ExceptionsBecomeStatuses) {
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  EXPECT_EQ(jwofx::detail::guardSuite([]() -> OfxStatus { throw std::bad_alloc(); }), kOfxStatErrMemory);
  EXPECT_EQ(jwofx::detail::guardSuite([]() -> OfxStatus { throw std::runtime_error("x"); }), kOfxStatFailed);
  EXPECT_EQ(jwofx::detail::guardSuite([]() -> OfxStatus { throw 7; }), kOfxStatFailed);
  // A status that is returned normally passes through unchanged, even one that is neither success
  // nor failure.
  EXPECT_EQ(jwofx::detail::guardSuite([] { return kOfxStatReplyYes; }), kOfxStatReplyYes);
}

} // namespace
