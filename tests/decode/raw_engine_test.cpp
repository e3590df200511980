// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW engine choice over the engine stand-ins: preference resolution with and without the
// bridge, the one-time start, per-thread selection and the render recipe's engine key.
#include "decode/raw_engine.h"

#include "decode/engine_services.h"
#include "foundation/folders.h"
#include "tests/decode/decode_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using pm::decode::RawEngine;
using pm::decode::test::freshEngines;
using pm::decode::test::LogWatch;

const std::string kAppleText = " \u2014 the Apple engine does not exist on Linux: fennic develops instead";
const std::string kMissingText =
    " \u2014 libfennic_ffi.so is not available: the RAW engine falls back to Classic (Mossgrain) for this "
    "installation, and the cache keys carry the Classic engine term";

struct PreferenceCase {
  bool bound;
  const char* value;
  RawEngine engine;
  int32_t globalMode;
  std::string line;
};

TEST(RawEngineChoice, PreferenceTableWithAndWithoutTheBridge) {
  const std::vector<PreferenceCase> cases = {
      {true, "", RawEngine::fennic, 0, "default fennic (launch)"},
      {true, "fennic", RawEngine::fennic, 0, "default fennic (launch)"},
      {true, "classic", RawEngine::classic, 3, "default Classic (launch)"},
      {true, "Classic", RawEngine::fennic, 0, "default fennic (launch)"},
      {true, "apple", RawEngine::fennic, 0, "default fennic (launch)" + kAppleText},
      {false, "", RawEngine::classic, 3, "default Classic (launch)" + kMissingText},
      {false, "fennic", RawEngine::classic, 3, "default Classic (launch)" + kMissingText},
      {false, "classic", RawEngine::classic, 3, "default Classic (launch)"},
      {false, "Classic", RawEngine::classic, 3, "default Classic (launch)" + kMissingText},
      {false, "apple", RawEngine::classic, 3, "default Classic (launch)" + kAppleText + kMissingText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bound ? "bound, " : "unbound, ") + "\"" + c.value + "\"");
    freshEngines(c.bound);
    LogWatch log;
    EXPECT_FALSE(pm::decode::applyEnginePreference(c.value, "launch")); // the first resolution
    EXPECT_EQ(pm::decode::currentEngine(), c.engine);
    EXPECT_EQ(pm::decode::detail::standInState().globalMode, c.globalMode);
    EXPECT_EQ(log.messages("raw-engine"), std::vector<std::string>{c.line});
  }
}

TEST(RawEngineChoice, ReturnsTrueOnlyWhenAResolvedEngineChanges) {
  freshEngines(true);
  EXPECT_FALSE(pm::decode::applyEnginePreference("fennic", "launch"));
  EXPECT_TRUE(pm::decode::applyEnginePreference("classic", "Preferences"));
  EXPECT_FALSE(pm::decode::applyEnginePreference("classic", "Preferences"));
  EXPECT_TRUE(pm::decode::applyEnginePreference("", "MCP"));
  EXPECT_EQ(pm::decode::currentEngine(), RawEngine::fennic);

  // The very first resolution is false even when it differs from the initial fennic.
  freshEngines(true);
  EXPECT_FALSE(pm::decode::applyEnginePreference("classic", "launch"));
}

TEST(RawEngineChoice, StartsTheEnginesOnceAndLaunchesThenInstalls) {
  freshEngines(true);
  const std::string cache = pm::test::makeTempDir("engine") + "/deep/RawDecode";
  pm::decode::RawEngineSetup setup{"classic", cache, "", true};
  {
    LogWatch log;
    pm::decode::startRawEngines(setup);
    EXPECT_EQ(log.messages("raw-engine"), std::vector<std::string>{"default Classic (launch)"});
    EXPECT_EQ(log.messages("raw-decode-cache"), std::vector<std::string>{cache + " (cap 5 GB)"});
  }
  auto s = pm::decode::detail::standInState();
  EXPECT_EQ(s.hookInstalls, 1);
  EXPECT_EQ(s.noiseProfileFolder, pm::folders::noiseProfiles());
  EXPECT_TRUE(s.classicEdgeDecodes);
  EXPECT_TRUE(s.mosaicFromBridge);
  EXPECT_EQ(s.classicMosaicTag, "|mgmosaic1");
  EXPECT_TRUE(s.gpuByDefault);
  EXPECT_EQ(s.globalMode, 3);
  EXPECT_EQ(s.decodeCacheFolder, cache);
  EXPECT_TRUE(std::filesystem::is_directory(cache));
  EXPECT_EQ(pm::decode::getRawDecodeCacheFolder(), cache);

  // A second start (the browser reopened): no hooks again, the folder and the preference again.
  const std::string other = pm::test::makeTempDir("engine2");
  pm::decode::RawEngineSetup again{"fennic", other, "/noise", false};
  LogWatch log;
  pm::decode::startRawEngines(again);
  EXPECT_EQ(log.messages("raw-engine"), std::vector<std::string>{"default fennic (install)"});
  s = pm::decode::detail::standInState();
  EXPECT_EQ(s.hookInstalls, 1);
  EXPECT_EQ(s.noiseProfileFolder, pm::folders::noiseProfiles());
  EXPECT_TRUE(s.gpuByDefault); // the renderer switch is set at the first start only
  EXPECT_EQ(s.globalMode, 0);
  EXPECT_EQ(pm::decode::getRawDecodeCacheFolder(), other);
}

TEST(RawEngineChoice, AnEmptyCacheFolderIsStoredWithoutALine) {
  freshEngines(true);
  pm::decode::setRawDecodeCacheFolder(pm::test::makeTempDir("c"));
  LogWatch log;
  pm::decode::setRawDecodeCacheFolder("");
  EXPECT_EQ(pm::decode::getRawDecodeCacheFolder(), "");
  EXPECT_EQ(pm::decode::detail::standInState().decodeCacheFolder, "");
  EXPECT_TRUE(log.messages("raw-decode-cache").empty());
}

TEST(RawEngineChoice, DecoderModesForPathsAndNames) {
  struct Case {
    bool bound;
    const char* preference;
    const char* path;
    const char* name;
    int32_t mode;
  };
  const Case cases[] = {
      {true, "", "/p/a.jpg", "classic", 0},
      {true, "", "/p/a.CR2", "", 0},
      {true, "", "/p/a.nef", "Classic", 3},
      {true, "", "/p/a.nef", "CLASSIC", 3},
      {true, "classic", "/p/a.nef", "", 3},
      {true, "classic", "/p/a.nef", "fennic", 0},
      {true, "classic", "/p/a.nef", "apple", 0},
      {true, "", "/p/a.nef", "other", 0},
      {false, "", "/p/a.nef", "fennic", 3},
      {false, "", "/p/a.nef", "apple", 3},
      {false, "", "/p/a.nef", "", 3},
      {false, "", "/p/a.png", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.name + (c.bound ? " bound" : " unbound"));
    freshEngines(c.bound);
    pm::decode::applyEnginePreference(c.preference, "launch");
    EXPECT_EQ(pm::decode::decoderModeFor(c.path, c.name), c.mode);
  }
}

TEST(RawEngineChoice, EngineChoiceForTheEditor) {
  freshEngines(true);
  pm::decode::applyEnginePreference("", "launch");
  EXPECT_FALSE(pm::decode::engineChoiceFor("/p/a.jpg", "classic").valid);
  auto classic = pm::decode::engineChoiceFor("/p/a.arw", "classic");
  EXPECT_TRUE(classic.valid);
  EXPECT_EQ(classic.engine, 1);
  EXPECT_EQ(pm::decode::engineChoiceFor("/p/a.arw", "").engine, 2);
  pm::decode::applyEnginePreference("classic", "Preferences");
  EXPECT_EQ(pm::decode::engineChoiceFor("/p/a.arw", "").engine, 1);
}

TEST(RawEngineChoice, ThreadSelectionIsRestoredAndStaysOnItsThread) {
  freshEngines(true);
  pm::decode::startRawEngines({"", "", "", false});
  namespace e = pm::decode::engine;

  auto saved = pm::decode::selectEngineForThread("/p/a.jpg", "classic", true);
  EXPECT_EQ(saved.engineOverride, -1);
  EXPECT_FALSE(saved.wideDecode);
  EXPECT_EQ(e::JWRawThreadDecoderEngine(), 0); // a non-RAW path pins the bridge's mode
  EXPECT_FALSE(e::JWRawThreadWideDecode());    // wide only for RAW files
  pm::decode::restoreEngineForThread(saved);
  EXPECT_EQ(e::JWRawThreadDecoderEngine(), -1);

  e::JWRawSetThreadDecoderEngine(1);
  {
    pm::decode::ScopedThreadEngine scope("/p/a.raf", "classic", true);
    EXPECT_EQ(e::JWRawThreadDecoderEngine(), 3);
    EXPECT_TRUE(e::JWRawThreadWideDecode());
    EXPECT_TRUE(e::JWRawClassicActive());
    std::thread([] {
      EXPECT_EQ(e::JWRawThreadDecoderEngine(), -1);
      EXPECT_FALSE(e::JWRawThreadWideDecode());
      EXPECT_FALSE(e::JWRawClassicActive()); // the global mode is the bridge's
    }).join();
  }
  EXPECT_EQ(e::JWRawThreadDecoderEngine(), 1);
  EXPECT_FALSE(e::JWRawThreadWideDecode());
}

TEST(RawEngineChoice, EngineKeyOfTheRenderRecipe) {
  freshEngines(true);
  pm::decode::applyEnginePreference("", "launch");
  EXPECT_FALSE(pm::decode::rawEngineKey("/p/a.jpg", "").has_value());
  EXPECT_EQ(pm::decode::rawEngineKey("/p/a.dng", ""), "fennic colour-2|kq3");
  EXPECT_EQ(pm::decode::rawEngineKey("/p/a.dng", "classic"), "classic mossgrain-raw 0.4.0|kq3");

  // Without the bridge every RAW key carries the Classic term, and a new version changes it.
  freshEngines(false);
  pm::decode::applyEnginePreference("fennic", "launch");
  pm::decode::detail::updateStandInState([](auto& s) { s.classicVersion = "mossgrain-raw 0.4.1"; });
  EXPECT_EQ(pm::decode::rawEngineKey("/p/a.CR3", "fennic"), "classic mossgrain-raw 0.4.1|kq3");
}

TEST(RawEngineChoice, DisplayNames) {
  EXPECT_STREQ(pm::decode::engineDisplayName(RawEngine::apple), "Apple");
  EXPECT_STREQ(pm::decode::engineDisplayName(RawEngine::classic), "Classic");
  EXPECT_STREQ(pm::decode::engineDisplayName(RawEngine::fennic), "fennic");
  EXPECT_STREQ(pm::decode::engineDisplayName(static_cast<RawEngine>(7)), "fennic");
}

TEST(EngineServices, InstalledFunctionsReplaceTheStandInsOneByOne) {
  freshEngines(false);
  std::vector<int32_t> modes;
  pm::decode::DevelopCoreSwitches core;
  core.JWRawSetDecoderEngine = [&](int32_t mode) { modes.push_back(mode); };
  pm::decode::installDevelopCoreSwitches(core);
  pm::decode::ClassicEngineFront front;
  front.fennicBridgeStatus = [](std::string* status) {
    if (status) *status = "bound";
    return true;
  };
  pm::decode::installClassicEngineFront(front);

  LogWatch log;
  pm::decode::startRawEngines({"", "", "", false});
  EXPECT_EQ(modes, (std::vector<int32_t>{0}));
  auto s = pm::decode::detail::standInState();
  EXPECT_EQ(s.globalMode, 3);   // set by the stand-in hook install, never by the preference
  EXPECT_EQ(s.hookInstalls, 1); // the other switches are still the stand-ins'
  EXPECT_EQ(log.messages("raw-engine"), std::vector<std::string>{"default fennic (launch)"});
  const auto develop = log.messages("develop");
  EXPECT_NE(std::find(develop.begin(), develop.end(), "stand-in: JWRawInstallEngineHooks"), develop.end());
  EXPECT_EQ(std::find(develop.begin(), develop.end(), "stand-in: JWRawSetDecoderEngine"), develop.end());
  EXPECT_EQ(std::find(develop.begin(), develop.end(), "stand-in: fennicBridgeStatus"), develop.end());
}

} // namespace
