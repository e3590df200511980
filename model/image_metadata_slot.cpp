// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata reader slot and its stand-ins.
#include "model/image_metadata_slot.h"

#include "foundation/imageio/image_properties.h"
#include "foundation/stand_ins.h"
#include "model/work_queues.h"

#include <ctime>
#include <memory>
#include <mutex>

namespace pm::model {

namespace image_metadata_slot_detail {

std::mutex& slotMutex() {
  // Allocated once and not deleted, so calls made during static initialization or shutdown still
  // find a live mutex.
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

std::shared_ptr<const ImageMetadataSlot>& installedSlot() {
  static auto* const slot = new std::shared_ptr<const ImageMetadataSlot>();
  return *slot;
}

// The returned copy keeps the table alive after the lock is released, even if another thread
// installs a new one meanwhile.
std::shared_ptr<const ImageMetadataSlot> currentSlot() {
  std::lock_guard<std::mutex> lock(slotMutex());
  return installedSlot();
}

std::optional<ImageMetadataRecord> standInRead(const std::string& path) {
  logStandIn("pm::model::readImageMetadata", path);
  ImageMetadataRecord record;
  if (!vxlib::imageio::readProperties(path, record)) return std::nullopt;
  return record;
}

// Needs at + 1 to be inside text; standInParse checks for 19 characters first. out is written only
// on success: "07" gives 7.
bool twoDigits(std::string_view text, size_t at, int& out) {
  if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
  out = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

std::optional<double> standInParse(std::string_view text) {
  logStandIn("pm::model::parseExifDateTime");
  if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  int c = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!twoDigits(text, 0, c) || !twoDigits(text, 2, y) || !twoDigits(text, 5, mo) || !twoDigits(text, 8, d) ||
      !twoDigits(text, 11, h) || !twoDigits(text, 14, mi) || !twoDigits(text, 17, s))
    return std::nullopt;
  std::tm tm{};
  // For "2024:03:05" c is 20 and y is 24, so tm_year becomes 124 and tm_mon 2.
  tm.tm_year = c * 100 + y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime work out whether daylight saving applies on that local date.
  tm.tm_isdst = -1;
  // Kept because mktime rewrites tm in place: 30 February 2023 comes back as 2 March, and the
  // comparison below rejects it.
  const std::tm asked = tm;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) &&
      !(asked.tm_year == 69 && asked.tm_mon == 11 && asked.tm_mday == 31))
    return std::nullopt;
  // A date that normalisation moved (30 February, hour 25) does not exist.
  if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
      tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec)
    return std::nullopt;
  return static_cast<double>(t);
}

void listEmptyMetadataSlots(pm::standin::Names& out) {
  const auto slot = currentSlot();
  // No table at all is reported the same way as a table whose member is empty.
  pm::standin::addEmpty(out, {{"pm::model::readImageMetadata", slot && slot->readImageMetadata},
                              {"pm::model::parseExifDateTime", slot && slot->parseExifDateTime}});
}

// Exists for its initializer, which registers the listing during static initialization.
[[maybe_unused]] const bool metadataSlotCensus =
    pm::standin::registerTable("image metadata", listEmptyMetadataSlots);

} // namespace image_metadata_slot_detail

void setImageMetadataSlot(ImageMetadataSlot slot) {
  auto installed = std::make_shared<const ImageMetadataSlot>(std::move(slot));
  std::lock_guard<std::mutex> lock(image_metadata_slot_detail::slotMutex());
  image_metadata_slot_detail::installedSlot() = std::move(installed);
}

std::optional<ImageMetadataRecord> slotReadImageMetadata(const std::string& path) {
  const auto slot = image_metadata_slot_detail::currentSlot();
  if (slot && slot->readImageMetadata) return slot->readImageMetadata(path);
  return image_metadata_slot_detail::standInRead(path);
}

std::optional<double> slotParseExifDateTime(std::string_view text) {
  const auto slot = image_metadata_slot_detail::currentSlot();
  if (slot && slot->parseExifDateTime) return slot->parseExifDateTime(text);
  return image_metadata_slot_detail::standInParse(text);
}

} // namespace pm::model
