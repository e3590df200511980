// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded RAW records to rasters, and the Classic decode edge with a counting hook: log lines,
// the failure memo and its overflow, the record set, and the engine and wide-flag choices.
#include "develop/decoded_records.h"

#include "decode/engine_services.h"
#include "develop/float_half.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pm::develop::ClassicDecodeHooks;
using pm::develop::JWClassicDecode;
using pm::develop::JWClassicFailureMemoContains;
using pm::develop::JWImageFromFennic;
using pm::develop::JWReleaseClassicRecord;
using pm::develop::RasterRef;

// The thread's engine and wide flag as the develop switches report them.
struct EngineFake {
  int32_t mode = 3;
  bool wide = false;
};
EngineFake engineFake;

void installEngineFake() {
  pm::decode::DevelopCoreSwitches s;
  s.JWRawDecoderModeFor = [](const std::string&) { return engineFake.mode; };
  s.JWRawThreadWideDecode = [] { return engineFake.wide; };
  pm::decode::installDevelopCoreSwitches(std::move(s));
}

FennicImage recordOf(std::vector<float>& pixels, int32_t w, int32_t h, int32_t channels = 3) {
  FennicImage r{};
  r.width = w;
  r.height = h;
  r.channels = channels;
  r.pixels = pixels.data();
  return r;
}

TEST(ImageFromFennic, RefusesIncompleteRecords) {
  installEngineFake();
  std::vector<float> px(12, 0.5f);
  EXPECT_FALSE(JWImageFromFennic(nullptr));
  FennicImage r = recordOf(px, 2, 2);
  r.pixels = nullptr;
  EXPECT_FALSE(JWImageFromFennic(&r));
  for (auto [w, h] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-1, 2}}) {
    FennicImage bad = recordOf(px, w, h);
    EXPECT_FALSE(JWImageFromFennic(&bad)) << w << "x" << h;
  }
  // A channel count other than 3 would be read past its end (1) or misread (4): no picture.
  for (int32_t channels : {0, 1, 4}) {
    FennicImage bad = recordOf(px, 2, 2, channels);
    EXPECT_FALSE(JWImageFromFennic(&bad)) << channels;
  }
}

TEST(ImageFromFennic, ConvertsEveryBandWithAndWithoutTheWideFlag) {
  installEngineFake();
  const int32_t w = 3, h = 130; // three 64-row bands
  std::vector<float> px(size_t(w * h * 3));
  for (size_t i = 0; i < px.size(); ++i) px[i] = float(int(i % 11) - 2) * 0.37f;
  px[0] = -0.1f;
  px[1] = 0.5f;
  px[2] = 70000.0f;
  const FennicImage r = recordOf(px, w, h);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "normal");
    engineFake.wide = wide;
    const RasterRef img = JWImageFromFennic(&r);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width(), w);
    ASSERT_EQ(img->height(), h);
    EXPECT_FLOAT_EQ(img->valueAt(0, 0, 0), wide ? pm::develop::halfToFloat(0xAE66) : 0.0f);
    EXPECT_EQ(img->valueAt(0, 0, 1), 0.5f);
    EXPECT_EQ(img->valueAt(0, 0, 2), 65504.0f);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
          const float v = px[size_t((y * w + x) * 3 + c)];
          const uint16_t want = wide ? pm::develop::floatToHalfSigned(v) : pm::develop::floatToHalf(v);
          ASSERT_EQ(img->halfRow(y)[x * 4 + c], want) << x << "," << y << "," << c;
        }
        ASSERT_EQ(img->halfRow(y)[x * 4 + 3], 0x3C00);
      }
  }
  EXPECT_EQ(px[0], -0.1f); // the record is left as it was
}

// The releasing conversion writes the halfs over the record's own floats and gives the very raster
// of the plain conversion, whatever the size (waves of rows from 1 to thousands), the wide flag and
// the block's alignment; the block is the raster's afterwards, the record left without pixels.
TEST(ImageFromFennic, ReleasingConversionGivesTheSameRasterInTheRecordsMemory) {
  installEngineFake();
  struct Case {
    int32_t w, h;
    bool aligned;
  };
  for (const bool wide : {false, true})
    for (const Case c : {Case{1000, 600, true}, Case{997, 601, false}, Case{3, 130, false},
                         Case{700, 1, false}, Case{1, 2, false}, Case{1, 1, true}}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.aligned ? " aligned" : "") +
                   (wide ? " wide" : ""));
      engineFake.wide = wide;
      const size_t floats = size_t(c.w) * size_t(c.h) * 3;
      void* block = nullptr;
      if (c.aligned) {
        ASSERT_EQ(posix_memalign(&block, size_t(2) << 20, floats * sizeof(float)), 0);
      } else {
        block = std::malloc(floats * sizeof(float));
      }
      ASSERT_NE(block, nullptr);
      float* pixels = static_cast<float*>(block);
      for (size_t i = 0; i < floats; ++i)
        pixels[i] = float(int(i % 13) - 3) * 0.61f + (i % 7 == 0 ? 70000.0f : 0.0f);
      std::vector<float> copy(pixels, pixels + floats);
      FennicImage record{};
      record.width = c.w;
      record.height = c.h;
      record.channels = 3;
      record.pixels = pixels;
      const FennicImage plainRecord = recordOf(copy, c.w, c.h);
      const RasterRef plain = JWImageFromFennic(&plainRecord);
      const RasterRef taken = pm::develop::JWImageFromFennicReleasing(&record);
      ASSERT_TRUE(plain);
      ASSERT_TRUE(taken);
      ASSERT_EQ(taken->width(), c.w);
      ASSERT_EQ(taken->height(), c.h);
      ASSERT_EQ(taken->halfPixels().size(), plain->halfPixels().size());
      size_t differing = 0;
      for (size_t i = 0; i < plain->halfPixels().size(); ++i)
        differing += plain->halfPixels()[i] != taken->halfPixels()[i];
      EXPECT_EQ(differing, 0u);
      EXPECT_EQ(record.pixels, nullptr); // the block is the raster's now
      EXPECT_EQ(record.width, c.w);
    }
  engineFake.wide = false;
  EXPECT_FALSE(pm::develop::JWImageFromFennicReleasing(nullptr));
  std::vector<float> px(12, 0.5f);
  FennicImage four = recordOf(px, 1, 1, 4);
  EXPECT_FALSE(pm::develop::JWImageFromFennicReleasing(&four));
  EXPECT_EQ(four.pixels, px.data()); // refused records keep their pixels
  EXPECT_EQ(px[0], 0.5f);
}

// A Classic hook that counts its calls and answers as told.
struct CountingHook {
  int calls = 0;
  uint32_t lastSize = 99;
  bool succeed = false;
  int unsupported = 0;
  std::string message = "ok";
  std::vector<std::string> lines;
};
CountingHook normalHook, wideHook;

FennicImage* answer(CountingHook& h, uint32_t size, char* message, size_t capacity, int* unsupported) {
  ++h.calls;
  h.lastSize = size;
  std::snprintf(message, capacity, "%s", h.message.c_str());
  if (!h.succeed) {
    *unsupported = h.unsupported;
    return nullptr;
  }
  auto* r = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
  r->width = r->height = 1;
  r->channels = 3;
  r->pixels = static_cast<float*>(std::calloc(3, sizeof(float)));
  return r;
}

std::vector<std::string> logLines;

void installCountingHooks() {
  installEngineFake();
  normalHook = CountingHook{};
  wideHook = CountingHook{};
  logLines.clear();
  ClassicDecodeHooks hooks;
  hooks.normal = [](const char*, uint32_t size, char* m, size_t cap, int* u) {
    return answer(normalHook, size, m, cap, u);
  };
  hooks.wide = [](const char*, uint32_t size, char* m, size_t cap, int* u) {
    return answer(wideHook, size, m, cap, u);
  };
  hooks.log = [](const char* line) { logLines.emplace_back(line); };
  pm::develop::JWInstallClassicDecodeHooks(std::move(hooks));
}

TEST(ClassicDecode, LinesRecordSetAndMemo) {
  installCountingHooks();
  const std::string dir = pm::test::makeTempDir("classic");
  const std::string path = dir + "/IMG_0001.ORF";
  ASSERT_TRUE(pm::test::writeFile(path, "raw bytes"));

  normalHook.succeed = true;
  normalHook.message = "4000x3000 in 80 ms";
  FennicImage* half = JWClassicDecode(path, 1);
  ASSERT_TRUE(half);
  EXPECT_EQ(normalHook.lastSize, 1u);
  FennicImage* full = JWClassicDecode(path, 0);
  ASSERT_TRUE(full);
  EXPECT_EQ(normalHook.lastSize, 0u);
  EXPECT_EQ(logLines, (std::vector<std::string>{"[mossgrain] half IMG_0001.ORF: 4000x3000 in 80 ms",
                                                "[mossgrain] full IMG_0001.ORF: 4000x3000 in 80 ms"}));
  // Classic records are freed by the program's heap, once; other records are not ours.
  EXPECT_TRUE(JWReleaseClassicRecord(half));
  EXPECT_TRUE(JWReleaseClassicRecord(full));
  FennicImage other{};
  EXPECT_FALSE(JWReleaseClassicRecord(&other));
  EXPECT_FALSE(JWReleaseClassicRecord(nullptr));

  // An unsupported failure is remembered: the next call neither calls the hook nor logs.
  normalHook.succeed = false;
  normalHook.unsupported = 1;
  normalHook.message = "no such camera";
  logLines.clear();
  EXPECT_FALSE(JWClassicDecode(path, 1));
  EXPECT_EQ(logLines, (std::vector<std::string>{
                          "[mossgrain] unsupported IMG_0001.ORF: no such camera — fennic decodes it"}));
  EXPECT_TRUE(JWClassicFailureMemoContains(path));
  const int calls = normalHook.calls;
  EXPECT_FALSE(JWClassicDecode(path, 0));
  EXPECT_EQ(normalHook.calls, calls);
  EXPECT_EQ(logLines.size(), 1u);

  // A changed file (its size) is tried again; a plain failure says "failed".
  ASSERT_TRUE(pm::test::writeFile(path, "raw bytes, longer now"));
  EXPECT_FALSE(JWClassicFailureMemoContains(path));
  normalHook.unsupported = 0;
  normalHook.message = "truncated strip";
  EXPECT_FALSE(JWClassicDecode(path, 0));
  EXPECT_EQ(normalHook.calls, calls + 1);
  EXPECT_EQ(logLines.back(), "[mossgrain] failed IMG_0001.ORF: truncated strip — fennic decodes it");
}

TEST(ClassicDecode, EngineWideHookAndUnexaminedFiles) {
  installCountingHooks();
  const std::string dir = pm::test::makeTempDir("classic");
  const std::string path = dir + "/a.nef";
  ASSERT_TRUE(pm::test::writeFile(path, "x"));
  wideHook.succeed = true;

  // Another engine for this thread: nothing is called or logged.
  engineFake.mode = 1;
  EXPECT_FALSE(JWClassicDecode(path, 1));
  EXPECT_EQ(normalHook.calls + wideHook.calls, 0);
  EXPECT_TRUE(logLines.empty());

  // The wide flag picks the wide hook.
  engineFake.mode = 3;
  engineFake.wide = true;
  FennicImage* r = JWClassicDecode(path, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(wideHook.calls, 1);
  EXPECT_EQ(normalHook.calls, 0);
  EXPECT_TRUE(JWReleaseClassicRecord(r));
  engineFake.wide = false;

  // A file that cannot be examined is still decoded, but its failure is not remembered; a
  // path without "/" is its own file name in the line.
  const std::string missing = "no-such-file.cr2";
  EXPECT_FALSE(JWClassicDecode(missing, 0));
  EXPECT_FALSE(JWClassicDecode(missing, 0));
  EXPECT_EQ(normalHook.calls, 2);
  EXPECT_EQ(logLines.back(), "[mossgrain] failed no-such-file.cr2: ok — fennic decodes it");

  // Without a hook for the flag's kind: null, nothing called.
  pm::develop::JWInstallClassicDecodeHooks({});
  EXPECT_FALSE(JWClassicDecode(path, 0));
  EXPECT_EQ(normalHook.calls, 2);
}

TEST(ClassicDecode, FailureMemoEmptiesAboveItsLimit) {
  installCountingHooks();
  const std::string dir = pm::test::makeTempDir("memo");
  const size_t limit = pm::develop::kClassicFailureMemoLimit;
  std::vector<std::string> paths;
  for (size_t i = 0; i <= limit + 1; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i) + ".raw");
    ASSERT_TRUE(pm::test::writeFile(paths.back(), ""));
  }
  // limit + 1 failures: all remembered (the memo holds more than the limit only after this).
  for (size_t i = 0; i <= limit; ++i) ASSERT_FALSE(JWClassicDecode(paths[i], 1));
  EXPECT_TRUE(JWClassicFailureMemoContains(paths[0]));
  EXPECT_TRUE(JWClassicFailureMemoContains(paths[limit]));
  // The next failure finds more than the limit: the memo is emptied, then holds the new key.
  ASSERT_FALSE(JWClassicDecode(paths[limit + 1], 1));
  EXPECT_FALSE(JWClassicFailureMemoContains(paths[0]));
  EXPECT_FALSE(JWClassicFailureMemoContains(paths[limit]));
  EXPECT_TRUE(JWClassicFailureMemoContains(paths[limit + 1]));
  EXPECT_EQ(normalHook.calls, int(limit + 2));
  // A forgotten file is tried again.
  ASSERT_FALSE(JWClassicDecode(paths[0], 1));
  EXPECT_EQ(normalHook.calls, int(limit + 3));
}

TEST(ClassicDecode, LongMessagesAreCutToOneLine) {
  installCountingHooks();
  const std::string dir = pm::test::makeTempDir("long");
  const std::string path = dir + "/" + std::string(240, 'n') + ".dng";
  ASSERT_TRUE(pm::test::writeFile(path, "x"));
  normalHook.message = std::string(600, 'm'); // the hook's buffer keeps 511 of them
  EXPECT_FALSE(JWClassicDecode(path, 0));
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0].size(), 767u);
  EXPECT_EQ(logLines[0].rfind("[mossgrain] failed nnn", 0), 0u);
}

} // namespace
