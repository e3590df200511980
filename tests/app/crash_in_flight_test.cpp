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

// Two plug-ins were in flight when the last run crashed: both are turned off, and the notice names
// both, so that neither costs another crash.
TEST(CrashInFlight, EveryPluginInFlightIsTurnedOff) {
  const auto record =
      pm::inflight::parseMarker("plovermark in-flight 1\nkind=plug-in\nsignal=11\ntime=1\n"
                                "plug-in=org.plovermark.test.first\naction=OfxImageEffectActionRender\n"
                                "plug-in=org.plovermark.test.second\naction=OfxActionCreateInstance\n");
  ASSERT_TRUE(record);
  EXPECT_EQ("org.plovermark.test.first", record->plugin);
  ASSERT_EQ(2u, record->plugins.size());
  const std::string text = pm::app::takeUpRecord(*record).text;
  EXPECT_THAT(text, testing::HasSubstr("plug-ins \xE2\x80\x9Corg.plovermark.test.first\xE2\x80\x9D and "
                                       "\xE2\x80\x9Corg.plovermark.test.second\xE2\x80\x9D were running"));
  for (const auto& [plugin, action] : record->plugins) {
    const auto entry = jwofx::setAsideEntry(plugin);
    ASSERT_TRUE(entry) << plugin;
    EXPECT_TRUE(entry->turnedOff) << plugin;
    EXPECT_EQ(action, entry->action);
  }
}

} // namespace crash_in_flight_test
