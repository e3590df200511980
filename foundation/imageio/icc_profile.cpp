// SPDX-License-Identifier: GPL-3.0-or-later
// ICC reading: header checks, the tag table walk and the "desc", "mluc" and "XYZ " layouts.
#include "foundation/imageio/icc_profile.h"

#include "foundation/text.h"

#include <algorithm>

namespace pm::model {

namespace icc_profile_detail {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kTagTableStart = 132;
constexpr size_t kTagEntryBytes = 12;
constexpr size_t kMlucRecordBytes = 12; // language, country, length, offset
constexpr int kCleanPasses = 4;

// The 4 bytes at offset, or nothing when they do not lie inside the bytes.
std::optional<uint32_t> readBe32(std::string_view bytes, uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool inside(std::string_view bytes, uint64_t offset, uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

std::optional<std::string> descText(std::string_view profile, uint64_t o, uint64_t s) {
  if (!inside(profile, o, 12)) return std::nullopt;
  const uint32_t n = *readBe32(profile, o + 8);
  if (n == 0) return std::nullopt;
  const uint64_t end = std::min({o + 12 + uint64_t(n), o + s, uint64_t(profile.size())});
  if (end <= o + 12) return std::nullopt;
  return cleanProfileText(pm::text::latin1ToUtf8(profile.substr(o + 12, end - (o + 12))));
}

std::optional<std::string> mlucText(std::string_view profile, uint64_t o) {
  const auto count = readBe32(profile, o + 8), recordSize = readBe32(profile, o + 12);
  if (!count || !recordSize || *count == 0 || *recordSize < kMlucRecordBytes) return std::nullopt;
  std::optional<uint64_t> chosen;
  const uint32_t records = std::min(*count, kMaxIccMlucRecords);
  for (uint32_t k = 0; k < records; ++k) {
    const uint64_t record = o + 16 + uint64_t(k) * *recordSize;
    if (!inside(profile, record, kMlucRecordBytes)) break;
    if (!chosen) chosen = record;
    const std::string_view codes = profile.substr(record, 4);
    if (codes == "enUS") {
      chosen = record;
      break;
    }
    if (codes.substr(0, 2) == "en") chosen = record;
  }
  if (!chosen) return std::nullopt;
  const uint64_t length = *readBe32(profile, *chosen + 4), offset = *readBe32(profile, *chosen + 8);
  if (length == 0 || !inside(profile, o + offset, length)) return std::nullopt;
  std::u16string wide;
  wide.reserve(length / 2);
  const auto* p = reinterpret_cast<const uint8_t*>(profile.data() + o + offset);
  for (uint64_t i = 0; i + 1 < length; i += 2) wide.push_back(char16_t(p[i] << 8 | p[i + 1]));
  return cleanProfileText(pm::text::wideToUtf8(wide));
}

} // namespace icc_profile_detail

std::optional<std::string> readIccDescription(std::string_view profile) {
  namespace d = icc_profile_detail;
  if (profile.size() < d::kTagTableStart || profile.substr(36, 4) != "acsp") return std::nullopt;
  const uint32_t count = std::min(*d::readBe32(profile, d::kHeaderBytes), kMaxIccDescriptionTags);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = d::kTagTableStart + uint64_t(i) * d::kTagEntryBytes;
    if (!d::inside(profile, entry, d::kTagEntryBytes)) return std::nullopt;
    if (profile.substr(entry, 4) != "desc") continue;
    // The first "desc" entry decides, usable or not.
    const uint64_t o = *d::readBe32(profile, entry + 4), s = *d::readBe32(profile, entry + 8);
    if (s < 12 || o + s > profile.size() || !d::inside(profile, o, 4)) return std::nullopt;
    const std::string_view type = profile.substr(o, 4);
    if (type == "desc") return d::descText(profile, o, s);
    if (type == "mluc") return d::mlucText(profile, o);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> cleanProfileText(std::string_view text) {
  std::string current(text);
  for (int pass = 0; pass < icc_profile_detail::kCleanPasses; ++pass) {
    std::string_view v = current;
    while (!v.empty() && v.front() == '\0') v.remove_prefix(1);
    while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
    std::string next = pm::text::trimWhitespace(v);
    if (next == current) break;
    current = std::move(next);
  }
  if (current.empty()) return std::nullopt;
  return current;
}

std::pair<uint32_t, uint32_t> iccTagLocation(std::string_view profile, std::string_view signature) {
  namespace d = icc_profile_detail;
  if (profile.size() < d::kTagTableStart || signature.size() != 4) return {0, 0};
  const uint32_t count = *d::readBe32(profile, d::kHeaderBytes);
  for (uint32_t i = 0; i < count && i < kMaxIccTagSearch; ++i) {
    const uint64_t entry = d::kTagTableStart + uint64_t(i) * d::kTagEntryBytes;
    if (!d::inside(profile, entry, d::kTagEntryBytes)) break;
    if (profile.substr(entry, 4) != signature) continue;
    const uint32_t o = *d::readBe32(profile, entry + 4), s = *d::readBe32(profile, entry + 8);
    if (!d::inside(profile, o, s)) return {0, 0};
    return {o, s};
  }
  return {0, 0};
}

bool readIccXYZTag(std::string_view profile, std::string_view signature, double& x, double& y, double& z) {
  const auto [o, s] = iccTagLocation(profile, signature);
  if (s < 20 || profile.substr(o, 4) != "XYZ ") return false;
  const auto fixed = [&](uint64_t at) {
    return double(int32_t(*icc_profile_detail::readBe32(profile, at))) / 65536.0;
  };
  x = fixed(o + 8);
  y = fixed(o + 12);
  z = fixed(o + 16);
  return true;
}

} // namespace pm::model

namespace vxlib::imageio {

std::string iccProfileDescription(std::string_view profile) {
  return pm::model::readIccDescription(profile).value_or(std::string());
}

} // namespace vxlib::imageio
