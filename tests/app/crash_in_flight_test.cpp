// SPDX-License-Identifier: GPL-3.0-or-later
// The start after a crash: a plug-in the last run crashed in is turned off, a photo whose decode
// crashed is skipped at its first decode and read again at the next, and each notice names it.
#include "decode/preview_decode.h"
#include "develop/ofx/set_aside.h"
#include "tests/support/test_support.h"
#include "win/app/crash_in_flight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace crash_in_flight_test {

TEST(CrashInFlight, TheStartAfterACrashDoesNotDoTheSameAgainAtOnce) {
  pm::inflight::Record plugin;
  plugin.kind = pm::inflight::Kind::pluginCall;
  plugin.plugin = "org.plovermark.test.crasher";
  plugin.action = "OfxImageEffectActionRender";
  plugin.signal = 11;
  EXPECT_THAT(pm::app::takeUpRecord(plugin).text,
              testing::HasSubstr(
                  "the OpenFX plug-in \xE2\x80\x9Corg.plovermark.test.crasher\xE2\x80\x9D was running"));
  const auto entry = jwofx::setAsideEntry("org.plovermark.test.crasher");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->turnedOff);
  EXPECT_EQ(entry->action, "OfxImageEffectActionRender");

  const std::string photo = pm::test::makeTempDir("skip") + "/photo.png";
  ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "xc:gray", photo}), 0);
  pm::inflight::Record decode;
  decode.kind = pm::inflight::Kind::photoDecode;
  decode.path = photo;
  EXPECT_THAT(pm::app::takeUpRecord(decode).text,
              testing::HasSubstr("reading \xE2\x80\x9Cphoto.png\xE2\x80\x9D"));
  pm::decode::PreviewRequest request;
  request.path = photo;
  request.size = 64;
  pm::decode::PreviewResult first, second;
  EXPECT_FALSE(pm::decode::decodeForPreview(request, first));
  EXPECT_THAT(first.message, testing::HasSubstr("skipped this once"));
  EXPECT_TRUE(pm::decode::decodeForPreview(request, second)) << second.message;
}

} // namespace crash_in_flight_test
