// SPDX-License-Identifier: GPL-3.0-or-later
// RAW embedded previews: extraction from the bridge or the image decoders, and the memory of results.
#include "decode/embedded_preview.h"

#include "decode/colour_services.h"
#include "decode/engine_services.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/path.h"

#include <algorithm>
#include <utility>

namespace pm::decode {

namespace embedded_preview_detail {

// Below this a preview is not worth decoding separately: tiny grid cells share the 64-pixel one.
constexpr int32_t kMinRequestPx = 64;

// A decoder may report success and still leave nothing to show, so both sources of a preview are
// checked with this before their image is accepted.
bool usable(const vxlib::imageio::Image& image) {
  return image.width > 0 && image.height > 0 && !image.pixels.empty();
}

int32_t longSide(const vxlib::imageio::Image& image) {
  return std::max(image.width, image.height);
}

// The bridge's preview JPEG upright. A camera's preview seldom carries an orientation of its own
// (the RAW file's tags say how the photo stands), so the RAW file's orientation applies unless
// the JPEG names one. False when the turn cannot be made.
bool turnUpright(const std::string& path, vxlib::imageio::Image& image) {
  int32_t turn = image.orientation;
  // Orientation 1 counts as "names none", just like a value out of range. A JPEG marked 1 inside a
  // RAW file marked 6 is therefore turned by 6, while a JPEG marked 8 is turned by 8 and the RAW
  // file's facts are not fetched.
  if (turn < 2 || turn > 8) {
    const auto facts = colour::fileFacts(path);
    turn = facts ? facts->orientation : 1;
  }
  // The stored value is cleared before the turn, which is passed separately, so an image that
  // needs no turn leaves marked as upright. After a failed turn the image no longer tells its old
  // orientation; the caller drops it.
  image.orientation = 1;
  if (turn < 2 || turn > 8) return true;
  vxlib::imageio::Image turned;
  if (!vxlib::imageio::applyOrientation(image, turn, turned, nullptr)) return false;
  image = std::move(turned);
  return true;
}

} // namespace embedded_preview_detail

bool extractEmbeddedPreview(const std::string& path, int32_t requestedPx, bool skipBridge,
                            vxlib::imageio::Image& out, bool* fromBridge, std::string* error) {
  namespace epd = embedded_preview_detail;
  if (fromBridge) *fromBridge = false;
  vxlib::imageio::DecodeOptions options;
  options.maxPixelSize = std::max(requestedPx, 0);
  options.applyOrientation = true;
  options.premultiplyAlpha = false;
  if (!skipBridge) {
    size_t length = 0;
    uint8_t* bytes = engine::fennicThumbnailJpeg(path, length);
    if (bytes && length > 0) {
      // A copy is changed because the options are used again for the file decode below, which does
      // want the orientation applied.
      vxlib::imageio::DecodeOptions asStored = options;
      asStored.applyOrientation = false; // turned below, by its own orientation or the file's
      vxlib::imageio::Image image;
      const bool decoded = vxlib::imageio::decodeData(bytes, length, asStored, image, nullptr);
      // The bridge's buffer is given back before the result is judged, so success, a failed decode
      // and a failed turn all release it exactly once.
      engine::fennicFreeBytes(bytes);
      // A failure of any of the three falls through to the image decoders. The bridge's own reason
      // is dropped; the error text comes from the second attempt.
      if (decoded && epd::usable(image) && epd::turnUpright(path, image)) {
        out = std::move(image);
        if (fromBridge) *fromBridge = true;
        return true;
      }
    } else if (bytes) {
      // A buffer of length zero holds nothing to decode but must still be released.
      engine::fennicFreeBytes(bytes);
    }
  }
  options.thumbnail = vxlib::imageio::ThumbnailMode::embeddedOnly;
  vxlib::imageio::Image image;
  std::string loaderError;
  if (vxlib::imageio::decodeFile(path, options, image, &loaderError) && epd::usable(image)) {
    out = std::move(image);
    return true;
  }
  // The loader's text can be empty, for instance when decoding succeeded but gave an unusable
  // image; the fixed text then keeps the error from being blank.
  if (error) *error = loaderError.empty() ? kNoEmbeddedPreviewText : loaderError;
  return false;
}

bool embeddedPreview(const std::string& path, int32_t requestedPx, vxlib::imageio::Image& out,
                     std::string* error, bool* fromBridge) {
  namespace epd = embedded_preview_detail;
  requestedPx = std::max(requestedPx, epd::kMinRequestPx);
  if (fromBridge) *fromBridge = false;
  FileStamp stamp;
  // Without a stamp the file's version is unknown, so the result is neither looked up nor
  // remembered.
  if (!fileStamp(path, stamp))
    return extractEmbeddedPreview(path, requestedPx, false, out, fromBridge, error);
  const std::string key = pm::path::key(path);
  auto& memo = EmbeddedPreviewMemo::shared();
  EmbeddedPreviewMemo::Entry found;
  if (memo.find(key, stamp, requestedPx, found)) {
    // A remembered failure answers with the fixed text, even if the first attempt reported a more
    // exact one from the loader.
    if (!found.image) {
      if (error) *error = kNoEmbeddedPreviewText;
      return false;
    }
    // The pixels are copied outside the memory's lock; the shared pointer in found keeps them
    // alive even if another thread evicts the entry meanwhile.
    out = *found.image;
    if (fromBridge) *fromBridge = found.fromBridge;
    return true;
  }
  const bool skipBridge = memo.bridgeMissed(key, stamp);
  bool bridgeGave = false;
  vxlib::imageio::Image image;
  const bool ok = extractEmbeddedPreview(path, requestedPx, skipBridge, image, &bridgeGave, error);
  EmbeddedPreviewMemo::Entry entry{key, stamp, requestedPx, nullptr, bridgeGave};
  // The memory gets its own copy and the original moves to the caller, who can then alter the
  // pixels without touching the remembered ones.
  if (ok) entry.image = std::make_shared<const vxlib::imageio::Image>(image);
  // A skipped bridge has to be reported as failed again, because store first removes the file's
  // miss and would otherwise forget it.
  memo.store(std::move(entry), skipBridge || !bridgeGave);
  if (ok) out = std::move(image);
  if (fromBridge) *fromBridge = bridgeGave;
  return ok;
}

EmbeddedPreviewMemo& EmbeddedPreviewMemo::shared() {
  static EmbeddedPreviewMemo* memo = new EmbeddedPreviewMemo; // outlives every worker
  return *memo;
}

bool EmbeddedPreviewMemo::find(const std::string& key, const FileStamp& stamp, int32_t requestedPx,
                               Entry& found) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->key != key || !(it->stamp == stamp)) continue;
    bool serves = !it->image;
    if (!serves) {
      // Example: an entry requested at 256 with a long side of 160 is the whole preview and serves
      // a request for 512. With a long side of 256 it may have been reduced, so 512 misses. A
      // request for 128 misses both.
      const int32_t longSide = embedded_preview_detail::longSide(*it->image);
      // An image decoded for a larger request never goes to a smaller one; one smaller than its
      // own request is the whole preview and serves any larger request.
      serves = longSide <= requestedPx && (it->requestedPx >= requestedPx || longSide < it->requestedPx);
    }
    if (!serves) continue;
    Entry entry = std::move(*it);
    // A reverse iterator's base points one element further on, so the base of its successor is the
    // element itself. The erase ends the iterators' validity, which is harmless only because the
    // function returns without looping again.
    entries_.erase(std::next(it).base());
    entries_.push_back(entry);
    found = std::move(entry);
    return true;
  }
  return false;
}

bool EmbeddedPreviewMemo::bridgeMissed(const std::string& key, const FileStamp& stamp) const {
  std::lock_guard lock(mutex_);
  return std::any_of(misses_.begin(), misses_.end(),
                     [&](const Miss& m) { return m.key == key && m.stamp == stamp; });
}

void EmbeddedPreviewMemo::store(Entry entry, bool bridgeFailed) {
  std::lock_guard lock(mutex_);
  // Entries of other versions of the file go, and so does one of the same version and size, which
  // two threads decoding at once could otherwise store twice. Other sizes of this version stay.
  std::erase_if(entries_, [&](const Entry& e) {
    return e.key == entry.key && (!(e.stamp == entry.stamp) || e.requestedPx == entry.requestedPx);
  });
  // Key and stamp are copied first because the entry is moved away before the miss list needs
  // them.
  const std::string key = entry.key;
  const FileStamp stamp = entry.stamp;
  entries_.push_back(std::move(entry));
  uint64_t bytes = 0;
  for (const Entry& e : entries_)
    if (e.image) bytes += e.image->pixels.size();
  // The newest entry is kept even if it alone exceeds the pixel bound. The running total is
  // lowered with each eviction, so the loop needs no recount.
  while (entries_.size() > kMaxEntries || (entries_.size() >= 2 && bytes > kMaxPixelBytes)) {
    if (entries_.front().image) bytes -= entries_.front().image->pixels.size();
    entries_.pop_front();
  }
  // A file has at most one miss, that of the version stored last; a later success of the bridge
  // clears it.
  std::erase_if(misses_, [&](const Miss& m) { return m.key == key; });
  if (bridgeFailed) misses_.push_back({key, stamp});
  while (misses_.size() > kMaxBridgeMisses) misses_.pop_front();
}

std::vector<EmbeddedPreviewMemo::Entry> EmbeddedPreviewMemo::entriesForTesting() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::vector<EmbeddedPreviewMemo::Miss> EmbeddedPreviewMemo::missesForTesting() const {
  std::lock_guard lock(mutex_);
  return {misses_.begin(), misses_.end()};
}

void EmbeddedPreviewMemo::clearForTesting() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  misses_.clear();
}

} // namespace pm::decode
