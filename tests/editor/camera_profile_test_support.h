// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the camera-profile tests: LookTable and RGB table blobs, look presets written by
// tests/support/look_preset.py (Python's zlib), DCP files, and fresh caches and hooks per test.
#pragma once

#include "editor/camera_profile_data.h"
#include "editor/camera_profile_stage.h"
#include "raw/mgraw_colour.h"
#include "tests/support/dcp_writer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pm::editor::test {

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putFloat(std::vector<uint8_t>& b, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(b, bits);
}

// A LookTable blob: kind, version, divisions, the entries (hue shift, sat scale, value scale each)
// and, when encoding >= 0, the encoding word.
inline std::vector<uint8_t> lookTableBlob(uint32_t hue, uint32_t sat, uint32_t val, float hueShift = 10,
                                          int encoding = -1, uint32_t kind = 0) {
  std::vector<uint8_t> b;
  put32(b, kind), put32(b, 1), put32(b, hue), put32(b, sat), put32(b, val);
  for (uint64_t i = 0; i < uint64_t(hue) * sat * val; ++i)
    putFloat(b, hueShift), putFloat(b, 1), putFloat(b, 1);
  if (encoding >= 0) put32(b, uint32_t(encoding));
  return b;
}

// An RGB table blob of N divisions with all deltas 0 (the identity grid for N >= 3).
inline std::vector<uint8_t> rgbTableBlob(uint32_t n, uint32_t primaries = 0, uint32_t gamma = 1,
                                         bool withGamma = true) {
  std::vector<uint8_t> b;
  put32(b, 1), put32(b, 1), put32(b, 3), put32(b, n);
  b.resize(b.size() + size_t(n) * n * n * 6, 0);
  put32(b, primaries);
  if (withGamma) put32(b, gamma);
  return b;
}

inline std::string hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) s += d[v >> 4], s += d[v & 15];
  return s;
}

// What a preset file holds; written through the Python writer.
struct Preset {
  std::map<std::string, std::string> attrs{{"PresetType", "Look"}};
  std::map<std::string, std::vector<std::string>> lists;
  std::map<std::string, std::vector<uint8_t>> tables;
  int wrap = 0;
  bool trailingDigit = false;
  std::string prefix = "crs"; // bound to the develop-settings namespace
};

inline std::string jsonText(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

inline bool writePreset(const std::string& path, const Preset& p) {
  std::string j = "{\"attrs\":{";
  const char* sep = "";
  for (const auto& [k, v] : p.attrs) j += sep + jsonText(k) + ":" + jsonText(v), sep = ",";
  j += "},\"lists\":{";
  sep = "";
  for (const auto& [k, items] : p.lists) {
    j += sep + jsonText(k) + ":[";
    const char* s2 = "";
    for (const auto& i : items) j += s2 + jsonText(i), s2 = ",";
    j += "]", sep = ",";
  }
  j += "},\"tables\":{";
  sep = "";
  for (const auto& [k, b] : p.tables) j += sep + jsonText(k) + ":" + jsonText(hex(b)), sep = ",";
  j += "},\"wrap\":" + std::to_string(p.wrap) + ",\"trailingDigit\":" + (p.trailingDigit ? "true" : "false") +
       ",\"prefix\":" + jsonText(p.prefix) + "}";
  std::string out;
  const int rc =
      pm::test::run({"python3", std::string(PM_SOURCE_DIR) + "/tests/support/look_preset.py", path}, &out, j);
  if (rc != 0) ADD_FAILURE() << "look_preset.py failed: " << out;
  return rc == 0;
}

inline bool writeDcp(const std::string& path, const pm::test::dcp::Profile& p) {
  return pm::test::writeFile(path, pm::test::dcp::bytes(p));
}

// Each test starts from empty caches, no hooks, and zlib as the engine's inflater.
class CameraProfileTest : public ::testing::Test {
protected:
  void SetUp() override {
    mgraw::setCompressionHooks(mgraw::zlibInflate, mgraw::CodecHooks::encodedImageDecoder());
    reset();
    dir = pm::test::makeTempDir("profiles");
  }
  void TearDown() override { reset(); }
  static void reset() {
    JWCameraProfileDataCachesClear();
    JWCameraProfileStageCacheClear();
    JWInstallCameraProfileResolveHook({});
    JWInstallCameraProfileLookHook({});
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

} // namespace pm::editor::test
