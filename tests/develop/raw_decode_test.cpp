// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode road on mkrawfixture DNGs: the bridge's pictures with and without hot-pixel
// repair and the repair's line, the baseline exposure on fresh and cached decodes, the noise
// registration of full decodes, fake Classic callbacks (lines, refusals kept until the file
// changes, edge decodes), and releases that give C-heap records to free and only bridge records
// to the bridge (watched through a counting table over the real library).
#include "develop/raw_decode.h"

#include "decode/engine_services.h"
#include "develop/decoded_records.h"
#include "develop/noise_profiles.h"
#include "develop/raw_cache.h"
#include "develop/raw_engine_switches.h"
#include "foundation/json.h"
#include "raw/fennic_binding.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace dv = pm::develop;

// ---- A counting table over the real bridge library ----

struct BridgeSpy {
  pm::raw::FennicApi real;
  pm::raw::FennicApi table;
  std::atomic<int> frees{0};
  std::atomic<int> decodes{0};
};
BridgeSpy& spy() {
  static BridgeSpy s;
  return s;
}

FennicImage* spyDecodePath(const char* path, uint32_t half) {
  ++spy().decodes;
  return spy().real.decodePath(path, half);
}
FennicImage* spyDecodePathEx(const char* path, const FennicDecodeOptions* o, FennicHotPixelStats* s) {
  ++spy().decodes;
  return spy().real.decodePathEx(path, o, s);
}
void spyFree(FennicImage* image) {
  ++spy().frees;
  spy().real.freeImage(image);
}

// Binds the spy once; false when the library is not beside the tests.
bool installBridgeSpy() {
  BridgeSpy& s = spy();
  if (!s.real.freeImage) {
    if (!pm::raw::fennicBridgeStatus()) return false;
    void* lib = dlopen(pm::test::binPath("libfennic_ffi.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return false;
    s.real.isSupported = reinterpret_cast<int32_t (*)(const char*)>(dlsym(lib, "fennic_is_supported"));
    s.real.decodePath =
        reinterpret_cast<FennicImage* (*)(const char*, uint32_t)>(dlsym(lib, "fennic_decode_path"));
    s.real.decodePathEx =
        reinterpret_cast<FennicImage* (*)(const char*, const FennicDecodeOptions*, FennicHotPixelStats*)>(
            dlsym(lib, "fennic_decode_path_ex"));
    s.real.freeImage = reinterpret_cast<void (*)(FennicImage*)>(dlsym(lib, "fennic_free_image"));
    dlclose(lib);
    if (!s.real.decodePath || !s.real.decodePathEx || !s.real.freeImage) return false;
    s.table = s.real;
    s.table.decodePath = &spyDecodePath;
    s.table.decodePathEx = &spyDecodePathEx;
    s.table.freeImage = &spyFree;
  }
  s.frees = 0;
  s.decodes = 0;
  pm::raw::detail::setFennicApiForTesting(&s.table);
  return true;
}

// ---- A decode cache in memory ----

struct FakeCache {
  struct Entry {
    int32_t width = 0, height = 0;
    std::vector<float> samples;
    FennicImage header{};
  };
  std::map<std::string, Entry> files;
  std::vector<int32_t> pathCodes, storeCodes;
  std::vector<std::string> storedPaths;
  int loads = 0;
};
FakeCache* fakeCache = nullptr;

dv::JWRawDecodeCacheCalls fakeCacheCalls(const std::string& folder) {
  dv::JWRawDecodeCacheCalls c;
  c.folder = [folder] { return folder; };
  c.pathFor = [](const std::string& dir, const std::string& path, int32_t code) -> std::string {
    fakeCache->pathCodes.push_back(code);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    const std::string tag = code == 0 ? "f" : code == 1 ? "h" : "e" + std::to_string(code);
    return dir + "/" + std::to_string(st.st_ino) + "." + std::to_string(st.st_mtim.tv_sec) + "." + tag;
  };
  c.load = [](const std::string& cachePath, int32_t) -> FennicImage* {
    ++fakeCache->loads;
    auto it = fakeCache->files.find(cachePath);
    if (it == fakeCache->files.end()) return nullptr;
    auto* record = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
    *record = it->second.header;
    record->pixels = static_cast<float*>(std::malloc(it->second.samples.size() * sizeof(float)));
    std::memcpy(record->pixels, it->second.samples.data(), it->second.samples.size() * sizeof(float));
    dv::JWRegisterProgramRecord(record);
    return record;
  };
  c.storeAsync = [](std::string cachePath, const FennicImage* record, int32_t code) {
    fakeCache->storeCodes.push_back(code);
    fakeCache->storedPaths.push_back(cachePath);
    FakeCache::Entry e;
    e.header = *record;
    e.header.pixels = nullptr;
    e.samples.assign(record->pixels, record->pixels + size_t(record->width) * size_t(record->height) * 3);
    fakeCache->files[cachePath] = std::move(e);
  };
  return c;
}

// ---- Fake Classic callbacks ----

enum class ClassicAnswer { ok, unsupported, failed };
struct ClassicFake {
  ClassicAnswer answer = ClassicAnswer::ok;
  std::vector<uint32_t> calls; // size codes
  int wideCalls = 0;
};
ClassicFake classicFake;

FennicImage* classicAnswer(uint32_t sizeCode, char* message, size_t capacity, int* unsupported) {
  classicFake.calls.push_back(sizeCode);
  if (classicFake.answer != ClassicAnswer::ok) {
    std::snprintf(message, capacity, "no such variant");
    if (classicFake.answer == ClassicAnswer::unsupported) *unsupported = 1;
    return nullptr;
  }
  std::snprintf(message, capacity, "fake ok");
  auto* record = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
  record->width = 6;
  record->height = 4;
  record->channels = 3;
  record->pixels = static_cast<float*>(std::malloc(6 * 4 * 3 * sizeof(float)));
  for (int i = 0; i < 72; ++i) record->pixels[i] = 0.25f;
  return record;
}
FennicImage* classicNormal(const char*, uint32_t code, char* message, size_t capacity, int* unsupported) {
  return classicAnswer(code, message, capacity, unsupported);
}
FennicImage* classicWide(const char*, uint32_t code, char* message, size_t capacity, int* unsupported) {
  ++classicFake.wideCalls;
  return classicAnswer(code, message, capacity, unsupported);
}

std::vector<std::string> decoderLines, hotPixelLines;
void captureDecoderLine(const char* line) {
  decoderLines.emplace_back(line);
}
void captureHotPixelLine(const char* line) {
  hotPixelLines.emplace_back(line);
}

class RawDecode : public ::testing::Test {
protected:
  void SetUp() override {
    dv::detail::resetRawEngineSwitchesForTesting();
    dv::JWRawInstallDevelopCoreSwitches();
    dv::JWRawDecodeInstallCacheCalls({});
    decoderLines.clear();
    hotPixelLines.clear();
    classicFake = {};
    dir_ = pm::test::makeTempDir("rawdecode");
  }
  void TearDown() override {
    pm::raw::detail::setFennicApiForTesting(nullptr);
    dv::JWRawDecodeInstallCacheCalls({});
    fakeCache = nullptr;
    dv::detail::resetRawEngineSwitchesForTesting();
    pm::decode::detail::resetEngineServicesForTesting();
    dv::JWNoiseProfileSetFolder("");
    dv::JWInstallNoiseRecordScheduler({});
  }
  // A DNG made by mkrawfixture with the given options.
  std::string fixture(const std::string& name, std::vector<std::string> options = {}) {
    const std::string path = dir_ + "/" + name;
    std::vector<std::string> argv{pm::test::binPath("mkrawfixture"), "--out", path};
    argv.insert(argv.end(), options.begin(), options.end());
    EXPECT_EQ(pm::test::run(argv), 0) << name;
    return path;
  }
  void useClassic() {
    dv::JWRawSetDecoderEngine(dv::kRawEngineClassic);
    dv::JWRawSetClassicDecoder(&classicNormal);
    dv::JWRawSetClassicWideDecoder(&classicWide);
    dv::JWRawSetDecoderLog(&captureDecoderLine);
    dv::JWRawSetClassicEdgeDecode(true);
  }
  std::string dir_;
};

std::vector<float> samplesOf(const FennicImage* r) {
  if (!r || !r->pixels) return {};
  return std::vector<float>(r->pixels, r->pixels + size_t(r->width) * size_t(r->height) * 3);
}

TEST_F(RawDecode, EqualsTheBridgesDecodeWithAndWithoutRepair) {
  ASSERT_TRUE(installBridgeSpy());
  const std::string dng = fixture("a.dng", {"--size", "64x48", "--noise", "40", "--pixel", "10,10,16000"});
  for (bool repair : {true, false}) {
    for (bool half : {false, true}) {
      const std::string label = std::string(repair ? "repair " : "plain ") + (half ? "half" : "full");
      dv::JWRawSetHotPixelRepair(repair);
      FennicImage* expected = nullptr;
      if (repair) {
        FennicDecodeOptions o{half ? 1u : 0u, 1u, 7.0f};
        FennicHotPixelStats stats{};
        expected = pm::raw::fennicDecodePathEx(dng, o, &stats);
      } else {
        expected = pm::raw::fennicDecodePath(dng, half ? 1u : 0u);
      }
      ASSERT_NE(expected, nullptr) << label;
      FennicImage* got = dv::JWRawDecode(dng, half);
      ASSERT_NE(got, nullptr) << label;
      EXPECT_EQ(got->width, expected->width) << label;
      EXPECT_EQ(got->height, expected->height) << label;
      EXPECT_EQ(samplesOf(got), samplesOf(expected)) << label;
      EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(got) + 24,
                            reinterpret_cast<const char*>(expected) + 24, 160),
                0)
          << label << ": metadata";
      dv::JWRawImageRelease(got);
      pm::raw::fennicFreeImage(expected);
    }
  }
  // The repair changes the picture: the hot photosite is gone only with it.
  dv::JWRawSetHotPixelRepair(true);
  FennicImage* repaired = dv::JWRawDecode(dng, false);
  dv::JWRawSetHotPixelRepair(false);
  FennicImage* plain = dv::JWRawDecode(dng, false);
  ASSERT_TRUE(repaired && plain);
  EXPECT_NE(samplesOf(repaired), samplesOf(plain));
  dv::JWRawImageRelease(repaired);
  dv::JWRawImageRelease(plain);
  EXPECT_EQ(spy().frees, 10); // every bridge record went back to the bridge
  EXPECT_EQ(dv::JWRawDecode(dir_ + "/missing.dng", false), nullptr);
}

TEST_F(RawDecode, HotPixelLineOnlyWhenTheRepairRanAndALogIsSet) {
  const std::string hot =
      fixture("f.dng", {"--size", "64x48", "--pixel", "10,10,16000", "--pixel", "31,20,15000"});
  const std::string linear = fixture("l.dng", {"--size", "64x48", "--linear", "--pixel", "10,10,16000"});
  dv::JWRawSetHotPixelRepair(true);
  struct Case {
    const std::string* path;
    bool half, log;
    const char* tail; // the line's end; null: no line
  };
  const Case cases[] = {
      {&hot, false, true, " full f.dng"},
      {&hot, true, true, " half f.dng"},
      {&hot, false, false, nullptr},
      {&linear, false, true, nullptr}, // no mosaic: the repair does not run
  };
  for (const Case& c : cases) {
    hotPixelLines.clear();
    dv::JWRawSetHotPixelLog(c.log ? &captureHotPixelLine : nullptr);
    FennicImage* r = dv::JWRawDecode(*c.path, c.half);
    ASSERT_NE(r, nullptr);
    dv::JWRawImageRelease(r);
    if (!c.tail) {
      EXPECT_TRUE(hotPixelLines.empty()) << *c.path << (hotPixelLines.empty() ? "" : hotPixelLines[0]);
      continue;
    }
    ASSERT_EQ(hotPixelLines.size(), 1u) << *c.path;
    const std::string& line = hotPixelLines[0];
    EXPECT_EQ(line.rfind("[hotpixels] ", 0), 0u) << line;
    EXPECT_NE(line.find(" replaced of "), std::string::npos) << line;
    EXPECT_NE(line.find(" (k=7.0) "), std::string::npos) << line;
    EXPECT_NE(line.find(" ms "), std::string::npos) << line;
    ASSERT_GE(line.size(), std::strlen(c.tail));
    EXPECT_EQ(line.substr(line.size() - std::strlen(c.tail)), c.tail) << line;
    EXPECT_EQ(line.rfind("[hotpixels] 0 ", 0), std::string::npos) << line; // something was replaced
  }
}

TEST_F(RawDecode, BaselineExposureOnceOnFreshAndCachedDecodes) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
  const std::string dng = fixture("b.dng", {"--size", "64x48", "--fill", "1500"});
  const std::string plainPath = fixture("p.dng", {"--size", "64x48", "--fill", "1500"});
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-BaselineExposure=1", dng}), 0);
  dv::JWRawSetHotPixelRepair(true);
  FennicImage* plain = dv::JWRawDecode(plainPath, false);
  ASSERT_NE(plain, nullptr);
  std::vector<float> doubled = samplesOf(plain);
  for (float& v : doubled) v *= 2.0f;

  FakeCache cache;
  fakeCache = &cache;
  dv::JWRawDecodeInstallCacheCalls(fakeCacheCalls(dir_ + "/cache"));
  for (int round = 0; round < 3; ++round) {
    FennicImage* r = dv::JWRawDecode(dng, false);
    ASSERT_NE(r, nullptr) << round;
    EXPECT_EQ(samplesOf(r), doubled) << round;
    dv::JWRawImageRelease(r);
  }
  // One store, of the samples as decoded (before the exposure); the later rounds were hits.
  ASSERT_EQ(cache.storeCodes, std::vector<int32_t>{0});
  EXPECT_EQ(cache.files.begin()->second.samples, samplesOf(plain));
  EXPECT_EQ(cache.loads, 3);
  dv::JWRawImageRelease(plain);
}

TEST_F(RawDecode, FullDecodesWithAnIsoRegisterForTheNoiseProfile) {
  const std::string folder = pm::test::makeTempDir("profiles");
  dv::JWNoiseProfileSetFolder(folder);
  int scheduled = 0;
  dv::JWInstallNoiseRecordScheduler([&](std::function<void()> job) {
    ++scheduled;
    job();
  });
  const std::vector<std::string> shot = {"--size", "320x256", "--noise", "60", "--fill", "3000"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), shot.begin(), shot.end());
    return more;
  };
  const std::string full = fixture("iso.dng", with({"--iso", "400", "--make", "A", "--model", "B"}));
  const std::string half = fixture("half.dng", with({"--iso", "400", "--make", "A", "--model", "B"}));
  const std::string noIso = fixture("noiso.dng", with({"--make", "A", "--model", "B"}));
  struct Case {
    const std::string* path;
    bool half;
    int scheduled;
  };
  for (const Case& c : {Case{&half, true, 0}, Case{&noIso, false, 0}, Case{&full, false, 1}}) {
    scheduled = 0;
    FennicImage* r = dv::JWRawDecode(*c.path, c.half);
    ASSERT_NE(r, nullptr) << *c.path;
    ASSERT_TRUE(dv::JWImageFromFennic(r));
    EXPECT_EQ(scheduled, c.scheduled) << *c.path;
    dv::JWRawImageRelease(r);
  }
  // The registration named the photo, its camera "A B" and ISO 400.
  const std::vector<std::string> files = pm::test::namesIn(folder + "/A B");
  ASSERT_EQ(files.size(), 1u) << pm::test::namesIn(folder).size();
  EXPECT_EQ(files[0].rfind("ISO400_", 0), 0u) << files[0];
  vxjson::JsonValue root;
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(folder + "/A B/" + files[0]), &root));
  EXPECT_EQ(root.getString("lastFile"), full);
}

TEST_F(RawDecode, ClassicRecordsLogAndGoToFreeNeverToTheBridge) {
  ASSERT_TRUE(installBridgeSpy());
  useClassic();
  const std::string dng = fixture("c.dng");
  FakeCache cache;
  fakeCache = &cache;
  dv::JWRawDecodeInstallCacheCalls(fakeCacheCalls(dir_ + "/cache"));
  for (bool half : {false, true}) {
    FennicImage* r = dv::JWRawDecode(dng, half);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 6);
    dv::JWRawImageRelease(r);
  }
  EXPECT_EQ(classicFake.calls, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(decoderLines,
            (std::vector<std::string>{"[mossgrain] full c.dng: fake ok", "[mossgrain] half c.dng: fake ok"}));
  // Both went to the cache; the next decodes are hits, also C-heap records.
  EXPECT_EQ(cache.storeCodes, (std::vector<int32_t>{0, 1}));
  FennicImage* hit = dv::JWRawDecode(dng, false);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(classicFake.calls.size(), 2u);
  dv::JWRawImageRelease(hit);
  dv::JWRawImageRelease(nullptr);
  EXPECT_EQ(spy().decodes, 0);
  EXPECT_EQ(spy().frees, 0);

  // A bridge decode of the thread that overrides the engine goes back to the bridge.
  dv::JWRawSetThreadDecoderEngine(dv::kRawEngineBridge);
  dv::JWRawDecodeInstallCacheCalls({});
  FennicImage* bridge = dv::JWRawDecode(dng, true);
  ASSERT_NE(bridge, nullptr);
  dv::JWRawImageRelease(bridge);
  EXPECT_EQ(spy().frees, 1);
  EXPECT_EQ(classicFake.calls.size(), 2u);
}

TEST_F(RawDecode, AnUnsupportedFileSkipsTheClassicEngineUntilItChanges) {
  if (!pm::test::haveProgram("touch")) GTEST_SKIP() << "touch is missing";
  useClassic();
  struct Case {
    bool edgeFirst; // refused by an edge decode rather than by a full one
  };
  for (const Case& c : {Case{false}, Case{true}}) {
    const std::string dng = fixture(c.edgeFirst ? "u2.dng" : "u.dng");
    const std::string name = c.edgeFirst ? "u2.dng" : "u.dng";
    classicFake = {};
    classicFake.answer = ClassicAnswer::unsupported;
    decoderLines.clear();
    FennicImage* r = nullptr;
    if (c.edgeFirst) {
      EXPECT_EQ(dv::JWRawDecodeClassicEdge(dng, 2400), nullptr);
      ASSERT_EQ(decoderLines.size(), 1u);
      EXPECT_EQ(decoderLines[0],
                "[mossgrain] edge 2400 " + name + ": unsupported no such variant \u2014 full decode");
    } else {
      r = dv::JWRawDecode(dng, false);
      ASSERT_NE(r, nullptr); // the bridge decoded it
      dv::JWRawImageRelease(r);
      ASSERT_EQ(decoderLines.size(), 1u);
      EXPECT_EQ(decoderLines[0],
                "[mossgrain] unsupported " + name + ": no such variant \u2014 fennic decodes it");
    }
    EXPECT_TRUE(dv::JWRawClassicRefused(dng));
    EXPECT_TRUE(pm::decode::engine::JWRawClassicFailedBefore(dng));
    EXPECT_EQ(classicFake.calls.size(), 1u);
    // Refused: neither a decode nor an edge decode asks the engine again.
    classicFake.answer = ClassicAnswer::ok;
    r = dv::JWRawDecode(dng, true);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->width, 6); // the bridge's picture, not the fake's
    dv::JWRawImageRelease(r);
    EXPECT_EQ(dv::JWRawDecodeClassicEdge(dng, 2400), nullptr);
    EXPECT_EQ(classicFake.calls.size(), 1u);
    // A new modification time: the engine is asked again.
    ASSERT_EQ(pm::test::run({"touch", "-d", "2001-02-03 04:05:06", dng}), 0);
    EXPECT_FALSE(dv::JWRawClassicRefused(dng));
    r = dv::JWRawDecode(dng, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 6);
    dv::JWRawImageRelease(r);
    EXPECT_EQ(classicFake.calls.size(), 2u);
  }
  // A plain failure is not remembered.
  const std::string failing = fixture("fail.dng");
  classicFake = {};
  classicFake.answer = ClassicAnswer::failed;
  decoderLines.clear();
  EXPECT_EQ(dv::JWRawDecodeClassicEdge(failing, 3000), nullptr);
  EXPECT_EQ(decoderLines, std::vector<std::string>{
                              "[mossgrain] edge 3000 fail.dng: failed no such variant \u2014 full decode"});
  EXPECT_FALSE(dv::JWRawClassicRefused(failing));
  EXPECT_EQ(dv::JWRawDecodeClassicEdge(failing, 3000), nullptr);
  EXPECT_EQ(classicFake.calls.size(), 2u);
}

TEST_F(RawDecode, EdgeDecodesTable) {
  ASSERT_TRUE(installBridgeSpy());
  useClassic();
  const std::string dng = fixture("e.dng");
  FakeCache cache;
  fakeCache = &cache;
  dv::JWRawDecodeInstallCacheCalls(fakeCacheCalls(dir_ + "/cache"));
  struct Case {
    const char* what;
    int32_t edge;
    bool edgeSwitch, classic, wide;
    bool record;
    int pathCalls, engineCalls, wideCalls;
  };
  const Case cases[] = {
      {"edge 1", 1, true, true, false, false, 0, 0, 0},
      {"edge 0", 0, true, true, false, false, 0, 0, 0},
      {"edge decodes off", 2400, false, true, false, false, 0, 0, 0},
      {"bridge mode", 2400, true, false, false, false, 0, 0, 0},
      {"edge 2400", 2400, true, true, false, true, 1, 1, 0},
      {"edge 2400 again: a hit", 2400, true, true, false, true, 1, 0, 0},
      {"wide edge 1600", 1600, true, true, true, true, 1, 1, 1},
  };
  for (const Case& c : cases) {
    cache.pathCodes.clear();
    classicFake.calls.clear();
    classicFake.wideCalls = 0;
    dv::JWRawSetClassicEdgeDecode(c.edgeSwitch);
    dv::JWRawSetThreadDecoderEngine(c.classic ? dv::kRawEngineNone : dv::kRawEngineBridge);
    dv::JWRawSetThreadWide(c.wide);
    FennicImage* r = dv::JWRawDecodeClassicEdge(dng, c.edge);
    EXPECT_EQ(r != nullptr, c.record) << c.what;
    EXPECT_EQ(int(cache.pathCodes.size()), c.pathCalls) << c.what;
    for (int32_t code : cache.pathCodes) EXPECT_EQ(code, c.edge) << c.what;
    EXPECT_EQ(int(classicFake.calls.size()), c.engineCalls) << c.what;
    for (uint32_t code : classicFake.calls) EXPECT_EQ(code, uint32_t(c.edge)) << c.what;
    EXPECT_EQ(classicFake.wideCalls, c.wideCalls) << c.what;
    dv::JWRawImageRelease(r);
  }
  dv::JWRawSetThreadWide(false);
  dv::JWRawSetThreadDecoderEngine(dv::kRawEngineNone);
  // The fresh edge decodes were stored under their edge, and logged.
  EXPECT_EQ(cache.storeCodes, (std::vector<int32_t>{2400, 1600}));
  ASSERT_EQ(cache.storedPaths.size(), 2u);
  EXPECT_EQ(cache.storedPaths[0].substr(cache.storedPaths[0].size() - 6), ".e2400");
  EXPECT_EQ(decoderLines, (std::vector<std::string>{"[mossgrain] edge 2400 e.dng: fake ok",
                                                    "[mossgrain] edge 1600 e.dng: fake ok"}));
  EXPECT_EQ(spy().frees, 0);
  // No source file: no key, no load, no store, and the engine's answer still comes back.
  cache.storeCodes.clear();
  FennicImage* gone = dv::JWRawDecodeClassicEdge(dir_ + "/gone.dng", 2400);
  EXPECT_NE(gone, nullptr);
  dv::JWRawImageRelease(gone);
  EXPECT_TRUE(cache.storeCodes.empty());
}

} // namespace

namespace {

// ---- The decode cache on disk ----

class RawDecodeOnDisk : public RawDecode {
protected:
  void SetUp() override {
    RawDecode::SetUp();
    cacheDir_ = pm::test::makeTempDir("rawcache");
    dv::JWRawDecodeSetCacheFolder(cacheDir_);
  }
  void TearDown() override {
    pm::develop::JWRawCacheWaitForWrites();
    dv::JWRawDecodeSetCacheFolder("");
    RawDecode::TearDown();
  }
  std::vector<std::string> cacheFiles() {
    pm::develop::JWRawCacheWaitForWrites();
    return pm::test::namesIn(cacheDir_);
  }
  std::string cacheDir_;
};

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(RawDecodeOnDisk, StoresOnceAndAHitGetsTheBaselineExposureOnce) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
  ASSERT_TRUE(installBridgeSpy());
  const std::string dng = fixture("b.dng", {"--size", "64x48", "--noise", "30"});
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-BaselineExposure=1", dng}), 0);
  dv::JWRawSetHotPixelRepair(true);
  FennicImage* fresh = dv::JWRawDecode(dng, false);
  ASSERT_NE(fresh, nullptr);
  const std::vector<std::string> files = cacheFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(endsWith(files[0], ".f.rawf16")) << files[0];
  // The file holds the samples before the exposure; a hit is those samples doubled, once.
  FennicImage* stored = pm::develop::JWRawCacheLoad(cacheDir_ + "/" + files[0], 0);
  ASSERT_NE(stored, nullptr);
  std::vector<float> want = samplesOf(stored);
  for (float& v : want) v *= 2.0f;
  for (int round = 0; round < 2; ++round) {
    const int decodes = spy().decodes;
    FennicImage* hit = dv::JWRawDecode(dng, false);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(spy().decodes, decodes) << "a hit does not decode";
    EXPECT_EQ(samplesOf(hit), want) << round;
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_NEAR(hit->pixels[i], fresh->pixels[i], std::fabs(fresh->pixels[i]) * 1e-3f + 1e-6f) << i;
    dv::JWRawImageRelease(hit);
  }
  EXPECT_EQ(cacheFiles().size(), 1u);
  const int freesBefore = spy().frees;
  dv::JWRawImageRelease(stored);
  EXPECT_EQ(spy().frees, freesBefore) << "cache records go to free";
  dv::JWRawImageRelease(fresh);
  EXPECT_EQ(spy().frees, freesBefore + 1);
}

TEST_F(RawDecodeOnDisk, EngineStateAndSizeNameTheFiles) {
  useClassic();
  const std::string dng = fixture("e.dng");
  // Edge 1: nothing decoded, no file.
  EXPECT_EQ(dv::JWRawDecodeClassicEdge(dng, 1), nullptr);
  EXPECT_TRUE(cacheFiles().empty());
  FennicImage* edge = dv::JWRawDecodeClassicEdge(dng, 2400);
  ASSERT_NE(edge, nullptr);
  dv::JWRawImageRelease(edge);
  std::vector<std::string> files = cacheFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(endsWith(files[0], ".e2400.rawf16")) << files[0];
  // The Classic engine's full decode and the bridge's (a thread override of 0) never share a file;
  // the repair switch changes the bridge's name too.
  for (int32_t override : {dv::kRawEngineNone, dv::kRawEngineBridge}) {
    for (bool repair : {true, false}) {
      dv::JWRawSetThreadDecoderEngine(override);
      dv::JWRawSetHotPixelRepair(repair);
      FennicImage* r = dv::JWRawDecode(dng, false);
      ASSERT_NE(r, nullptr);
      dv::JWRawImageRelease(r);
    }
  }
  dv::JWRawSetThreadDecoderEngine(dv::kRawEngineNone);
  files = cacheFiles();
  size_t full = 0;
  for (const std::string& f : files) full += endsWith(f, ".f.rawf16") ? 1 : 0;
  EXPECT_EQ(full, 4u);
  EXPECT_EQ(files.size(), 5u);
}

} // namespace
