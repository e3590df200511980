// SPDX-License-Identifier: GPL-3.0-or-later
// Reading DCP profiles and look presets into cached, immutable records (see the header).
#include "editor/camera_profile_data.h"

#include "foundation/imageio/mapped_file.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "raw/mgraw_colour.h"
#include "xmp/namespaces.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace pm::editor {

namespace {

std::map<std::string, JWCameraProfileRef>& profileCache() {
  static std::map<std::string, JWCameraProfileRef> cache;
  return cache;
}
std::map<std::string, JWCameraProfileLookDataRef>& lookCache() {
  static std::map<std::string, JWCameraProfileLookDataRef> cache;
  return cache;
}

// The stamp-keyed load both caches share: look up, build outside the lock, store.
template <class Ref, class Build>
Ref loadCached(std::map<std::string, Ref>& cache, const std::string& path, Build build) {
  const std::string stamp = JWFileStamp(path);
  if (stamp.empty()) return nullptr;
  {
    std::lock_guard<std::mutex> lock(pm::develop::JWCameraProfileLock());
    const auto it = cache.find(stamp);
    if (it != cache.end()) return it->second;
  }
  Ref made = build(stamp);
  std::lock_guard<std::mutex> lock(pm::develop::JWCameraProfileLock());
  if (cache.size() > kCameraProfileCacheLimit) cache.clear();
  cache.insert_or_assign(stamp, made);
  return made;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Little-endian words of a table blob, each read only when four more bytes are there.
struct BlobReader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool next(uint32_t& v) {
    if (bytes.size() - at < 4) return false;
    v = le32(bytes.data() + at);
    at += 4;
    return true;
  }
};

float leFloat(const uint8_t* p) {
  const uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

constexpr std::string_view kBase85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?`'|()[]{}@%$#";

std::array<int8_t, 256> base85Values() {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  for (size_t i = 0; i < kBase85Alphabet.size(); ++i) v[uint8_t(kBase85Alphabet[i])] = int8_t(i);
  return v;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A decimal number at `at` after optional white space and a "+" (locale-independent); advances
// `at` past it.
bool readNumber(std::string_view s, size_t& at, double& v) {
  while (at < s.size() && isSpace(s[at])) ++at;
  if (at < s.size() && s[at] == '+') ++at;
  const auto r = std::from_chars(s.data() + at, s.data() + s.size(), v);
  if (r.ec != std::errc()) return false;
  at = size_t(r.ptr - s.data());
  return true;
}

// The leading decimal number of a text, 0 when it starts with none.
float leadingNumber(std::string_view text) {
  size_t at = 0;
  double v = 0;
  return readNumber(text, at, v) ? float(v) : 0.0f;
}

} // namespace

std::string JWFileStamp(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  const int64_t ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  char tail[64];
  std::snprintf(tail, sizeof tail, "|%llu|%lld", static_cast<unsigned long long>(st.st_size),
                static_cast<long long>(ns));
  return path + tail;
}

bool JWReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> read;
  if (!pm::readInputFile(path, read) || read.empty()) return false;
  bytes = std::move(read);
  return true;
}

namespace {

JWCameraProfileRef readProfile(const std::string& path, std::string& refusal) {
  // Mapped, so that a photo read for its own profile has only its tags' pages read, not all of a
  // 50 MB RAW file copied; a file that does not map is read whole, for the reason it fails.
  const vxlib::imageio::MappedFile mapped(path);
  std::vector<uint8_t> bytes;
  const uint8_t* data = mapped.data();
  size_t size = mapped.size();
  if (data == nullptr) {
    std::string error;
    if (!pm::readInputFile(path, bytes, &error) || bytes.empty()) {
      refusal = "it cannot be read (" + (error.empty() ? std::string("the file is empty") : error) + ")";
      return nullptr;
    }
    data = bytes.data();
    size = bytes.size();
  }
  mgraw::CameraProfileResult parsed = mgraw::parseCameraProfile(data, size);
  if (!parsed.profile) {
    refusal = parsed.error.empty() ? std::string("it is not a camera profile") : parsed.error;
    return nullptr;
  }
  return std::make_shared<const mgraw::CameraProfile>(std::move(*parsed.profile));
}

} // namespace

JWCameraProfileRef JWCameraProfileLoad(const std::string& path) {
  return loadCached(profileCache(), path, [&](const std::string&) -> JWCameraProfileRef {
    std::string refusal;
    JWCameraProfileRef profile = readProfile(path, refusal);
    // A photo read for its own profile often has none: only a profile file's failure is said.
    if (!profile && pm::path::lowercaseExtension(path) == "dcp")
      pm::log::write("develop", "camera profile " + path + " not used: " + refusal);
    return profile;
  });
}

std::string JWCameraProfileRefusal(const std::string& path) {
  std::string refusal;
  return readProfile(path, refusal) ? std::string() : refusal;
}

JWCameraProfileLookDataRef JWCameraProfileLookDataLoad(const std::string& path) {
  return loadCached(lookCache(), path, [&](const std::string& stamp) -> JWCameraProfileLookDataRef {
    std::vector<uint8_t> bytes;
    if (!JWReadFileBytes(path, bytes)) return nullptr;
    auto look = std::make_shared<JWCameraProfileLookData>();
    look->key = stamp;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!JWCameraProfileLookDataParse(text, *look)) return nullptr;
    return look;
  });
}

bool JWCameraProfileLookDataParse(std::string_view text, JWCameraProfileLookData& look) {
  const pm::xmp::XmpScan scan = pm::xmp::scanXmpText(text);
  if (JWXMPCrsValue(scan, "PresetType") != "Look") return false;
  const std::vector<std::string> names = JWXMPCrsItems(scan, "Name");
  look.name = names.empty() ? std::string() : names.front();
  look.cameraProfile = JWXMPCrsValue(scan, "CameraProfile");
  const std::string lookId = JWXMPCrsValue(scan, "LookTable");
  if (!lookId.empty())
    look.lookTable = JWLookTableFromBytes(JWXMPBigTableDecode(JWXMPCrsValue(scan, "Table_" + lookId)));
  const std::string rgbId = JWXMPCrsValue(scan, "RGBTable");
  if (!rgbId.empty()) JWRGBTableFromBytes(JWXMPBigTableDecode(JWXMPCrsValue(scan, "Table_" + rgbId)), look);
  const std::string amount = JWXMPCrsValue(scan, "RGBTableAmount");
  if (!amount.empty()) look.rgbAmount = leadingNumber(amount);
  static constexpr std::string_view kCurves[4] = {"ToneCurvePV2012", "ToneCurvePV2012Red",
                                                  "ToneCurvePV2012Green", "ToneCurvePV2012Blue"};
  for (size_t i = 0; i < 4; ++i) look.curves[i] = JWCurvePointsParse(JWXMPCrsItems(scan, kCurves[i]));
  const std::string gray = JWXMPCrsValue(scan, "ConvertToGrayscale");
  look.grayscale = gray == "True" || gray == "true";
  // Channel curves alone do not make a look: the master curve carries the look's tone.
  return look.lookTable.valid || look.rgbDivisions != 0 || look.grayscale || !look.curves[0].empty();
}

std::string JWXMPCrsValue(const pm::xmp::XmpScan& scan, std::string_view name) {
  std::string value;
  pm::xmp::JWXMPReadProperty(scan, pm::xmp::ns::kDevelopSettings, name, value);
  return value;
}

std::vector<std::string> JWXMPCrsItems(const pm::xmp::XmpScan& scan, std::string_view name) {
  return pm::xmp::readXmpListProperty(scan, pm::xmp::ns::kDevelopSettings, name).items;
}

std::vector<uint8_t> JWBase85Decode(std::string_view text) {
  static const std::array<int8_t, 256> values = base85Values();
  std::vector<uint8_t> out;
  out.reserve(text.size() / 5 * 4 + 4);
  uint64_t group = 0, scale = 1;
  int digits = 0;
  auto flush = [&](int bytes) {
    const uint32_t v = uint32_t(group); // five digits can exceed 32 bits; the low 32 count
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    group = 0, scale = 1, digits = 0;
  };
  for (const char ch : text) {
    const int8_t d = values[uint8_t(ch)];
    if (d < 0) continue; // white space and line breaks
    group += uint64_t(d) * scale;
    scale *= 85;
    if (++digits == 5) flush(4);
  }
  if (digits >= 2) flush(digits - 1);
  return out;
}

std::vector<uint8_t> JWXMPBigTableDecode(std::string_view text) {
  const std::vector<uint8_t> raw = JWBase85Decode(text);
  if (raw.size() <= 6) return {};
  const uint32_t length = le32(raw.data());
  if (length == 0 || length > kBigTableMaxBytes) return {};
  std::vector<uint8_t> out;
  std::string error;
  if (!mgraw::CodecHooks::inflate(raw.data() + 4, raw.size() - 4, length, out, error)) return {};
  if (out.size() != length) return {};
  return out;
}

JWHueSatTable JWLookTableFromBytes(const std::vector<uint8_t>& bytes) {
  BlobReader in{bytes};
  auto next = [&](uint32_t& v) { return in.next(v); };
  size_t& at = in.at;
  const size_t n = bytes.size();
  uint32_t kind = 0, version = 0, hue = 0, sat = 0, val = 0;
  if (!next(kind) || kind != 0) return {};
  if (!next(version)) return {};
  if (!next(hue) || hue == 0) return {};
  if (!next(sat) || sat == 0) return {};
  if (!next(val) || val == 0) return {};
  const uint64_t hs = uint64_t(hue) * sat;
  if (hs > kLookTableMaxEntries || hs * val > kLookTableMaxEntries) return {};
  const uint64_t count = hs * val * 3;
  if (uint64_t(n - at) / 4 < count) return {};
  std::vector<double> entries(static_cast<size_t>(count));
  for (size_t i = 0; i < entries.size(); ++i, at += 4) entries[i] = leFloat(bytes.data() + at);
  uint32_t encoding = 0;
  if (!next(encoding)) encoding = 0;
  const std::optional<mgraw::HueSatMap> map = mgraw::HueSatMap::make({hue, sat, val}, entries, encoding);
  if (!map) return {};
  JWHueSatTable t;
  t.hueDivisions = map->dims.hue;
  t.saturationDivisions = map->dims.saturation;
  t.valueDivisions = map->dims.value;
  t.values = map->entries;
  t.srgbEncoded = map->srgbEncoded;
  t.valid = true;
  return t;
}

bool JWRGBTableFromBytes(const std::vector<uint8_t>& bytes, JWCameraProfileLookData& look) {
  BlobReader in{bytes};
  auto next = [&](uint32_t& v) { return in.next(v); };
  size_t& at = in.at;
  const size_t n = bytes.size();
  uint32_t kind = 0, version = 0, channels = 0, divisions = 0;
  if (!next(kind) || kind != 1) return false;
  if (!next(version) || version != 1) return false;
  if (!next(channels) || channels != 3) return false;
  if (!next(divisions) || divisions < 2 || divisions > kRgbTableMaxDivisions) return false;
  const uint64_t entries = uint64_t(divisions) * divisions * divisions;
  if (uint64_t(n - at) < entries * 6) return false;
  std::vector<float> values(size_t(entries * 3));
  const uint32_t half = divisions / 2;
  auto base = [&](uint32_t i) { return (i * 65535u + half) / (divisions - 1); };
  size_t k = 0;
  for (uint32_t r = 0; r < divisions; ++r)
    for (uint32_t g = 0; g < divisions; ++g)
      for (uint32_t b = 0; b < divisions; ++b) {
        const uint32_t index[3] = {r, g, b};
        for (int c = 0; c < 3; ++c, at += 2) {
          const uint32_t delta = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8;
          values[k++] = float((base(index[c]) + delta) % 65536u) / 65535.0f;
        }
      }
  uint32_t primaries = 0, gamma = 0;
  if (!next(primaries) || primaries > 4) return false;
  if (!next(gamma) || gamma > 4) return false;
  look.rgbDivisions = divisions;
  look.rgbValues = std::move(values);
  look.rgbPrimaries = int32_t(primaries);
  look.rgbGamma = int32_t(gamma);
  return true;
}

std::vector<float> JWCurvePointsParse(const std::vector<std::string>& items) {
  std::vector<float> out;
  out.reserve(items.size() * 2);
  for (const std::string& item : items) {
    // "x , y": two numbers, a comma between them, white space allowed around it.
    size_t at = 0;
    double x = 0, y = 0;
    if (!readNumber(item, at, x)) return {};
    while (at < item.size() && isSpace(item[at])) ++at;
    if (at >= item.size() || item[at] != ',') return {};
    ++at;
    if (!readNumber(item, at, y)) return {};
    out.push_back(float(x) / 255.0f);
    out.push_back(float(y) / 255.0f);
  }
  return out;
}

size_t JWCameraProfileCacheCount() {
  std::lock_guard<std::mutex> lock(pm::develop::JWCameraProfileLock());
  return profileCache().size();
}

size_t JWCameraProfileLookCacheCount() {
  std::lock_guard<std::mutex> lock(pm::develop::JWCameraProfileLock());
  return lookCache().size();
}

void JWCameraProfileDataCachesClear() {
  std::lock_guard<std::mutex> lock(pm::develop::JWCameraProfileLock());
  profileCache().clear();
  lookCache().clear();
}

} // namespace pm::editor
