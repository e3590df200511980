// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the message, progress, timeline and dialog suites.
#include "develop/ofx/trace.h"
#include "foundation/stand_ins.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ofxtest::countOf;
using ofxtest::logText;
using testing::HasSubstr;

// Calls the host's suites through their function tables, as a plug-in would, checking first the
// returned status and then the text left in the log. Messages go to the log twice, as a tagged
// line and as a trace line, so tests that look for trace lines turn jwofx::traceOn on before their
// first call. Null arguments are mixed in with ordinary ones, because the suites must answer them
// with a status. The log is read once all calls of a test are made.
TEST(OfxMessageSuites, MessagesGoToTheLogAndQuestionsAreAnsweredNo) {
  jwofx::traceOn = true;
  const OfxMessageSuiteV1& v1 = jwofx::messageSuiteV1;
  const OfxMessageSuiteV2& v2 = jwofx::messageSuiteV2;
  EXPECT_EQ(v1.message(nullptr, kOfxMessageQuestion, "id", "Keep %d frames?", 3), kOfxStatReplyNo);
  EXPECT_EQ(v1.message(nullptr, kOfxMessageWarning, nullptr, "Keep %d frames?", 3), kOfxStatOK);
  EXPECT_EQ(v2.message(nullptr, kOfxMessageError, "id", "bad %s", "input"), kOfxStatOK);
  EXPECT_EQ(v2.message(nullptr, nullptr, nullptr, nullptr), kOfxStatOK);
  // A persistent message is shown rather than asked, so even the question type gets OK here and
  // not ReplyNo.
  EXPECT_EQ(v2.setPersistentMessage(nullptr, kOfxMessageQuestion, "id", "persist %s", "this"), kOfxStatOK);
  EXPECT_EQ(v2.clearPersistentMessage(nullptr), kOfxStatErrBadHandle);
  // The address of a local int serves as the handle: the call refuses null but takes this one.
  int handle = 0;
  EXPECT_EQ(v2.clearPersistentMessage(&handle), kOfxStatOK);

  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("[ofx] [OFX OfxMessageQuestion] Keep 3 frames?\n"));
  EXPECT_THAT(log, HasSubstr("[ofx] [OFX OfxMessageWarning] Keep 3 frames?\n"));
  EXPECT_THAT(log, HasSubstr("[ofx] [OFX OfxMessageError] bad input\n"));
  EXPECT_THAT(log, HasSubstr("[ofx] [OFX ?] \n"));
  EXPECT_THAT(log, HasSubstr("[ofx] [OFX OfxMessageQuestion persistent] persist this\n"));
  EXPECT_THAT(log, HasSubstr("message OfxMessageQuestion Keep 3 frames?\n"));
  // A missing type shows as a question mark and is padded, so the spaces before the newline belong
  // to the match; the long type names are followed by one space.
  EXPECT_THAT(log, HasSubstr("message ?        \n"));
  EXPECT_THAT(log, HasSubstr("message OfxMessageQuestion (persistent) persist this\n"));
  // Two questions were sent, but only the one through message() is answered, so the line appears
  // once.
  EXPECT_EQ(countOf(log, "message QUESTION answered ReplyNo — nobody is here to be asked\n"), 1u);
}

TEST(OfxMessageSuites, LongMessagesAreCutTo1023Bytes) {
  const std::string text(1500, 'm');
  jwofx::messageSuiteV1.message(nullptr, kOfxMessageLog, nullptr, "%s", text.c_str());
  // The prefix before the run and the newline after it pin the length from both sides: 1022 or
  // 1024 letters would not match.
  EXPECT_THAT(logText(), HasSubstr("[OFX OfxMessageLog] " + std::string(1023, 'm') + "\n"));
}

TEST(OfxMessageSuites, ProgressGoesToTheTrace) {
  jwofx::traceOn = true;
  const OfxProgressSuiteV1& v1 = jwofx::progressSuiteV1;
  const OfxProgressSuiteV2& v2 = jwofx::progressSuiteV2;
  EXPECT_EQ(v1.progressStart(nullptr, "Rendering"), kOfxStatOK);
  EXPECT_EQ(v1.progressUpdate(nullptr, 0.5), kOfxStatOK);
  EXPECT_EQ(v1.progressEnd(nullptr), kOfxStatOK);
  EXPECT_EQ(v2.progressStart(nullptr, "Grain", "grain.pass"), kOfxStatOK);
  EXPECT_EQ(v2.progressStart(nullptr, "Alone", ""), kOfxStatOK);
  EXPECT_EQ(v2.progressStart(nullptr, "Alone too", nullptr), kOfxStatOK);
  EXPECT_EQ(v2.progressStart(nullptr, nullptr, nullptr), kOfxStatOK);
  // The pointers themselves are compared, so the V1 calls above also cover update and end for V2.
  EXPECT_EQ(v2.progressUpdate, v1.progressUpdate) << "shared with V1";
  EXPECT_EQ(v2.progressEnd, v1.progressEnd);
  const std::string log = logText();
  // Builds the expected trace line with the phase padded to 6 columns and the text to 40, so an
  // empty text still leaves 40 spaces before the fraction.
  const auto line = [](const char* phase, const std::string& text, const char* fraction) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "progress %-6s %-40s %s\n", phase, text.c_str(), fraction);
    return std::string(buffer);
  };
  EXPECT_THAT(log, HasSubstr(line("start", "Rendering", "0.000")));
  EXPECT_THAT(log, HasSubstr(line("update", "", "0.500")));
  // No fraction is passed to start or end; the trace shows 0.000 and 1.000 for them.
  EXPECT_THAT(log, HasSubstr(line("end", "", "1.000")));
  // The second string of V2 is put in brackets after the label; when it is empty or null the label
  // stands alone, without brackets.
  EXPECT_THAT(log, HasSubstr(line("start", "Grain [grain.pass]", "0.000")));
  EXPECT_THAT(log, HasSubstr(line("start", "Alone", "0.000")));
  EXPECT_THAT(log, HasSubstr(line("start", "Alone too", "0.000")));
  EXPECT_THAT(log, HasSubstr(line("start", "", "0.000")));
}

TEST(OfxMessageSuites, TheTimelineHasOneFrameAtZero) {
  jwofx::traceOn = true;
  const OfxTimeLineSuiteV1& t = jwofx::timeLineSuite;
  // All three start at 5, so a zero afterwards proves that the call wrote it.
  double time = 5, first = 5, last = 5;
  EXPECT_EQ(t.getTime(nullptr, &time), kOfxStatOK);
  EXPECT_EQ(time, 0.0);
  EXPECT_EQ(t.getTime(nullptr, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(t.gotoTime(nullptr, 0.0), kOfxStatOK);
  EXPECT_EQ(t.gotoTime(nullptr, 1.0), kOfxStatFailed);
  // NaN is not equal to 0, so it is refused just as 1.0 is.
  EXPECT_EQ(t.gotoTime(nullptr, std::numeric_limits<double>::quiet_NaN()), kOfxStatFailed);
  EXPECT_EQ(t.getTimeBounds(nullptr, &first, &last), kOfxStatOK);
  EXPECT_EQ(first + last, 0.0);
  EXPECT_EQ(t.getTimeBounds(nullptr, &first, nullptr), kOfxStatErrBadHandle);
  const std::string log = logText();
  // getTime was called twice, but the call with the null output leaves no such line.
  EXPECT_EQ(countOf(log, "timeline getTime → 0 (this host renders one still frame)\n"), 1u);
  EXPECT_THAT(log, HasSubstr("timeline gotoTime(0.000) → OK — there is one frame and it is frame 0\n"));
  EXPECT_THAT(log, HasSubstr("timeline gotoTime(1.000) → Failed — there is one frame and it is frame 0\n"));
  EXPECT_THAT(log, HasSubstr("timeline getTimeBounds → [0, 0]\n"));
}

TEST(OfxMessageSuites, RedrawAndDialogsWithoutARunner) {
  jwofx::traceOn = true;
  EXPECT_EQ(jwofx::dialogSuite.NotifyRedrawPending(), kOfxStatReplyDefault);
  int userData = 0;
  {
    // The scope names the plug-in on whose behalf the calls are made; the trace line of the
    // request quotes that name.
    jwofx::PluginScope scope("org.test.asker");
    EXPECT_EQ(jwofx::dialogSuite.RequestDialog(&userData), kOfxStatOK)
        << "queued, and without a runner dropped";
  }
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("dialog  notifyRedrawPending → ReplyDefault\n"));
  EXPECT_THAT(
      log,
      HasSubstr("dialog  request from 'org.test.asker' — queued for the main thread as OfxActionDialog\n"));
  EXPECT_EQ(countOf(log, "DROPPED"), 0u) << "nothing reaches the plug-in";
  EXPECT_EQ(countOf(log, "[ofx] stand-in: jwofx::setMainThreadRunner\n"), 1u) << "said once";
}

} // namespace
