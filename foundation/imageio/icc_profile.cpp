// SPDX-License-Identifier: GPL-3.0-or-later
// ICC description reading: tag table lookup and the "desc" and "mluc" element layouts.
#include "foundation/imageio/icc_profile.h"

#include "foundation/text.h"

#include <cstdint>
#include <cstring>

namespace vxlib::imageio {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kTagEntryBytes = 12;
constexpr size_t kMlucHeaderBytes = 16; // type, reserved, record count, record size
constexpr size_t kMlucRecordBytes = 12; // language, country, length, offset

uint32_t be32(std::string_view bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string textDescription(std::string_view element) {
  const uint32_t count = be32(element, 8);
  if (count == 0 || count > element.size() - 12) return {};
  const std::string_view text = element.substr(12, count);
  return std::string(text.substr(0, text.find('\0')));
}

// Only the first record is read; its text must lie wholly inside the element.
std::string multiLocalizedText(std::string_view element) {
  if (element.size() < kMlucHeaderBytes + kMlucRecordBytes) return {};
  const uint32_t records = be32(element, 8), recordSize = be32(element, 12);
  if (records == 0 || recordSize < kMlucRecordBytes) return {};
  const uint64_t length = be32(element, 20), offset = be32(element, 24);
  if (length % 2 != 0 || offset > element.size() || length > element.size() - offset) return {};
  std::u16string wide;
  wide.reserve(length / 2);
  for (uint64_t i = 0; i < length; i += 2) {
    const auto* p = reinterpret_cast<const uint8_t*>(element.data() + offset + i);
    wide.push_back(char16_t(p[0] << 8 | p[1]));
  }
  return pm::text::wideToUtf8(wide);
}

} // namespace

std::string iccProfileDescription(std::string_view profile) {
  if (profile.size() <= kHeaderBytes + 3) return {};
  const uint32_t count = std::min(be32(profile, kHeaderBytes), kMaxIccTags);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderBytes + 4 + size_t(i) * kTagEntryBytes;
    if (entry + 4 > profile.size()) continue;
    if (profile.compare(entry, 4, "desc") != 0) continue;
    const uint64_t offset = be32(profile, entry + 4), size = be32(profile, entry + 8);
    if (size < 12 || offset > profile.size() || size > profile.size() - offset) return {};
    const std::string_view element = profile.substr(offset, size);
    if (element.compare(0, 4, "desc") == 0) return textDescription(element);
    if (element.compare(0, 4, "mluc") == 0) return multiLocalizedText(element);
    return {};
  }
  return {};
}

} // namespace vxlib::imageio
