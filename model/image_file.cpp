// SPDX-License-Identifier: GPL-3.0-or-later
// Image files, browser items, the listing serial and the sidecar facts records.
#include "model/image_file.h"

#include "foundation/filetypes.h"
#include "foundation/imageio/image_properties.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>
#include <atomic>

namespace pm::model {

namespace image_file_detail {
std::atomic<uint64_t> imageSerialCounter{0};
} // namespace image_file_detail

// A missing record and a missing basics part both give the default result. Once basics exist,
// present is set even without a rating, which then reads as 0, so "unrated" stays distinct from
// "nothing read".
SidecarBasic SidecarBasic::fromMetadata(const pm::xmp::XMPMetadata* metadata) {
  SidecarBasic basic;
  if (!metadata || !metadata->basic) return basic;
  basic.present = true;
  basic.rating = metadata->basic->rating.value_or(0);
  basic.label = metadata->basic->label;
  return basic;
}

SidecarFacts SidecarFacts::fromBasic(const pm::path::TimeAndSize& stamp, const SidecarBasic& basic) {
  SidecarFacts facts;
  facts.stamp = stamp;
  facts.present = basic.present;
  if (basic.present) {
    // The rating is narrowed to eight bits, so it is clamped first: 200 becomes 127, where a bare
    // cast would give -56.
    facts.rating = static_cast<int8_t>(std::clamp(basic.rating, -128, 127));
    facts.label = basic.label;
  }
  return facts;
}

// Both parts must match, so a file rewritten within the same timestamp is still noticed when its
// size changed.
bool sameStamp(const pm::path::TimeAndSize& a, const pm::path::TimeAndSize& b) {
  return a.modifiedNs == b.modifiedNs && a.size == b.size;
}

// Members are initialised in their declared order, and path is declared before key, which copies
// it. Swapping those two declarations would make key read an unbuilt string.
ImageFile::ImageFile(std::string_view p, uint64_t serialNumber, double modified,
                     const std::optional<int64_t>& size, bool sidecar,
                     std::shared_ptr<const pm::xmp::XMPMetadata> metadata,
                     const std::optional<PixelSize>& pixels)
    : modificationTime(modified), fileSize(size), hasSidecar(sidecar), pixelSize(pixels),
      // The key of a normalised path is that path (normalising is idempotent): no second pass.
      path(pm::path::normalized(p)), key(path), serial(serialNumber), xmp(std::move(metadata)) {}

// Reached through the header's template constructor, which wraps a temporary string in Taken so
// that its text is moved instead of copied.
ImageFile::ImageFile(Taken p, uint64_t serialNumber, double modified, const std::optional<int64_t>& size,
                     bool sidecar, std::shared_ptr<const pm::xmp::XMPMetadata> metadata,
                     const std::optional<PixelSize>& pixels)
    : modificationTime(modified), fileSize(size), hasSidecar(sidecar), pixelSize(pixels),
      path(pm::path::takeNormalized(std::move(p.path))), key(path), serial(serialNumber),
      xmp(std::move(metadata)) {}

// A present overlay wins even with rating 0: over metadata rated 4 the answer is 0. An overlay
// whose present is false is passed over, and the metadata decides.
std::optional<int> ImageFile::rating() const {
  if (sidecarFacts && sidecarFacts->present) return static_cast<int>(sidecarFacts->rating);
  if (xmp && xmp->basic) return xmp->basic->rating.value_or(0);
  return std::nullopt;
}

std::optional<std::string> ImageFile::colorLabel() const {
  // A present overlay ends the search here, even if its label differs from the one in the
  // metadata.
  if (sidecarFacts && sidecarFacts->present) return sidecarFacts->label;
  if (xmp && xmp->basic) return xmp->basic->label;
  return std::nullopt;
}

std::optional<PixelSize> ImageFile::dimensions() const {
  // A stored size is returned as it is; only a size read from the file must be positive. The
  // result of that read isn't kept, so avoid calling this in a loop over photos without stored
  // sizes.
  if (pixelSize) return pixelSize;
  int32_t width = 0;
  int32_t height = 0;
  if (!vxlib::imageio::imageSize(path, &width, &height, nullptr)) return std::nullopt;
  if (width <= 0 || height <= 0) return std::nullopt;
  return PixelSize{static_cast<double>(width), static_cast<double>(height)};
}

std::string ImageFile::fileName() const {
  return pm::path::lastComponent(path);
}
bool ImageFile::isAudioFile() const {
  return pm::filetypes::isAudioFile(path);
}
bool ImageFile::isVideoFile() const {
  return pm::filetypes::isVideoFile(path);
}
bool ImageFile::isMediaFile() const {
  return pm::filetypes::isMediaFile(path);
}
bool ImageFile::isRasterImage() const {
  return pm::filetypes::isRasterImageFile(path);
}

BrowserItem::BrowserItem(std::string_view folderPath) {
  FolderEntry entry;
  entry.path = pm::path::normalized(folderPath);
  entry.key = pm::path::key(entry.path);
  value_ = std::move(entry);
}

BrowserItem::BrowserItem(ImageFile image) : value_(std::move(image)) {}

// The reference points into this item, so it ends with the item or when another value is assigned
// to it.
const std::string& BrowserItem::path() const {
  if (value_.index() == 0) return std::get<FolderEntry>(value_).path;
  return std::get<ImageFile>(value_).path;
}

const std::string& BrowserItem::key() const {
  if (value_.index() == 0) return std::get<FolderEntry>(value_).key;
  return std::get<ImageFile>(value_).key;
}

std::string BrowserItem::fileName() const {
  return pm::path::lastComponent(path());
}

// The prefix keeps a folder and a photo with the same path text from sharing an identifier.
std::string BrowserItem::identifier() const {
  if (value_.index() == 0) return "folder-" + std::get<FolderEntry>(value_).path;
  return "image-" + std::get<ImageFile>(value_).path;
}

namespace image_file_detail {

bool sameFacts(const std::optional<SidecarFacts>& a, const std::optional<SidecarFacts>& b) {
  // Two missing records count as equal, one missing record as different. Past this line both can
  // be dereferenced.
  if (!a || !b) return !a && !b;
  return sameStamp(a->stamp, b->stamp) && a->present == b->present && a->rating == b->rating &&
         a->label == b->label;
}

} // namespace image_file_detail

bool sameItem(const BrowserItem& a, const BrowserItem& b) {
  if (a.isFolder() != b.isFolder()) return false;
  // Folders are settled here, because image() throws for a folder entry.
  if (a.isFolder()) return a.folder().path == b.folder().path && a.folder().key == b.folder().key;
  const ImageFile& x = a.image();
  const ImageFile& y = b.image();
  // The fields most likely to differ first.
  return x.key == y.key && x.xmp == y.xmp && x.serial == y.serial && x.path == y.path &&
         x.modificationTime == y.modificationTime && x.fileSize == y.fileSize &&
         x.hasSidecar == y.hasSidecar && x.hasMask == y.hasMask && x.hidden == y.hidden &&
         x.pixelSize == y.pixelSize && image_file_detail::sameFacts(x.sidecarFacts, y.sidecarFacts);
}

bool sameItems(const std::vector<BrowserItem>& a, const std::vector<BrowserItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!sameItem(a[i], b[i])) return false;
  return true;
}

// The two arguments are not interchangeable: listed is the fresh listing, and only what it fills
// in is held against shown. Position matters too, so the same entries in another order count as a
// change.
bool listingUnchanged(const std::vector<BrowserItem>& listed, const std::vector<BrowserItem>& shown) {
  if (listed.size() != shown.size()) return false;
  for (size_t i = 0; i < listed.size(); ++i) {
    const BrowserItem& a = listed[i];
    const BrowserItem& b = shown[i];
    if (a.isFolder() != b.isFolder()) return false;
    if (a.isFolder()) {
      if (a.folder().path != b.folder().path || a.folder().key != b.folder().key) return false;
      continue;
    }
    const ImageFile& x = a.image();
    const ImageFile& y = b.image();
    if (x.key != y.key || x.path != y.path || x.modificationTime != y.modificationTime ||
        x.fileSize != y.fileSize || x.hasSidecar != y.hasSidecar || x.hasMask != y.hasMask ||
        x.hidden != y.hidden)
      return false;
    // The sidecar exists but its facts haven't been read, so nothing proves they match. Answering
    // false makes the caller treat the listing as new.
    if (x.hasSidecar && !x.sidecarFacts) return false;
    if (!image_file_detail::sameFacts(x.sidecarFacts, y.sidecarFacts)) return false;
    // Each field is compared only when the listing has it. A listing without metadata matches a
    // shown photo that has some; with the arguments swapped, the same pair would differ.
    if ((x.xmp && x.xmp != y.xmp) || (x.pixelSize && x.pixelSize != y.pixelSize) ||
        (x.captureDate && x.captureDate != y.captureDate))
      return false;
  }
  return true;
}

uint64_t nextImageSerial() {
  // fetch_add returns the value before the addition, so adding 1 makes the first serial 1 and
  // leaves 0 to default-built records. Relaxed order is enough, since the counter only has to give
  // distinct numbers and publishes no other data.
  return image_file_detail::imageSerialCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace pm::model
