// SPDX-License-Identifier: GPL-3.0-or-later
// The decode layer's engine choice with the Classic engine and the real bridge binding in its
// slots (the library sits beside the tests).
#include "raw/classic_engine_services.h"

#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "raw/fennic_binding.h"
#include "raw/mgraw_front.h"
#include "tests/decode/decode_test_support.h"
#include "tests/raw/classic_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(ClassicEngineServices, EngineChoiceWithTheRealBinding) {
  ASSERT_TRUE(pm::raw::fennicBridgeStatus());
  struct Case {
    const char* value;
    pm::decode::RawEngine engine;
    int32_t globalMode;
    std::string line;
  };
  const std::string apple = " \u2014 the Apple engine does not exist on Linux: fennic develops instead";
  const std::vector<Case> cases = {
      {"", pm::decode::RawEngine::fennic, 0, "default fennic (launch)"},
      {"fennic", pm::decode::RawEngine::fennic, 0, "default fennic (launch)"},
      {"classic", pm::decode::RawEngine::classic, 3, "default Classic (launch)"},
      {"Classic", pm::decode::RawEngine::fennic, 0, "default fennic (launch)"},
      {"apple", pm::decode::RawEngine::fennic, 0, "default fennic (launch)" + apple},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    pm::decode::test::freshEngines(false); // the stand-in would say unbound: the real binding must answer
    pm::raw::installClassicEngine();
    pm::decode::test::LogWatch log;
    EXPECT_FALSE(pm::decode::applyEnginePreference(c.value, "launch"));
    EXPECT_EQ(pm::decode::currentEngine(), c.engine);
    EXPECT_EQ(pm::decode::detail::standInState().globalMode, c.globalMode);
    EXPECT_EQ(log.messages("raw-engine"), std::vector<std::string>{c.line});
  }

  // The start switches the Classic front's mosaic reading on, and the keys carry its version.
  pm::decode::test::freshEngines(false);
  pm::raw::installClassicEngine();
  mgraw::setMosaicFromBridge(false);
  pm::decode::startRawEngines({"classic", "", "", false});
  EXPECT_TRUE(mgraw::mosaicFromBridge());
  EXPECT_EQ(pm::decode::rawEngineKey("/p/a.nef", ""), "classic " + mgraw::engineVersion() + "|kq3");

  // The bridge's preview reaches the decode layer through its slot.
  const std::string dir = pm::test::makeTempDir("slot");
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:red", dir + "/p.jpg"}), 0);
  const std::string dng = pm::test::classic::makeDng("p.dng", {"--preview", dir + "/p.jpg"});
  size_t length = 0;
  uint8_t* bytes = pm::decode::engine::fennicThumbnailJpeg(dng, length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, pm::test::readFile(dir + "/p.jpg").size());
  pm::decode::engine::fennicFreeBytes(bytes);
  EXPECT_NE(pm::decode::engine::fennicIsSupported(dng), 0);
  pm::decode::detail::resetEngineServicesForTesting();
}

} // namespace
