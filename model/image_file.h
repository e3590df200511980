// SPDX-License-Identifier: GPL-3.0-or-later
// Image files and browser items: the one record the folder model keeps per photo, and the
// folder-or-photo item every browser list is made of.
//
// Both are plain values, copied into every list that holds them; the only shared part is the
// parsed XMP metadata, held through a pointer to an immutable record. No internal locking:
// background passes build their own records and hand them over by value. Paths are kept in
// their normalised form; keys are byte-exact (Linux file systems are case-sensitive).
#pragma once

#include "model/sidecar_facts.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pm::xmp {
struct XMPMetadata;
}

namespace pm::model {

// A picture's size in pixels.
struct PixelSize {
  double width = 0;
  double height = 0;
  bool operator==(const PixelSize&) const = default;
};

// One photo as the folder model knows it.
struct ImageFile {
  double modificationTime = 0;                     // last write of the photo, seconds since 1970
  std::optional<int64_t> fileSize;                 // bytes, when the builder knew it
  bool hasSidecar = false;                         // a ".xmp" or ".acr" sidecar exists
  std::optional<SidecarFacts> sidecarFacts;        // the overlay read from the sidecar
  bool hasMask = false;                            // "<stem>.mask.png" lies beside the photo
  bool hidden = false;                             // kept in the image list, left out of published items
  std::optional<PixelSize> pixelSize;              // when the builder knew it
  std::string path;                                // normalised
  std::string key;                                 // pm::path::key of path
  uint64_t serial = 0;                             // listing serial of the pass that made the record
  std::shared_ptr<const pm::xmp::XMPMetadata> xmp; // parsed sidecar metadata; null until read
  // The capture date (else the creation date) of the photo's facts record, seconds since 1970,
  // written in by the folder model once the record is read: a capture-date sort reads it here
  // instead of looking the record up. None until then (the sort then asks the facts cache).
  std::optional<double> captureDate;

  ImageFile() = default;
  // path is normalised and keyed; no overlay, no mask, not hidden.
  ImageFile(std::string_view path, uint64_t serial, double modificationTime,
            const std::optional<int64_t>& fileSize, bool hasSidecar,
            std::shared_ptr<const pm::xmp::XMPMetadata> xmp, const std::optional<PixelSize>& pixelSize);
  // The same, taking over the text of a path made for the record (a folder joined with a name):
  // only a string about to be dropped binds here, so a literal or a kept string takes the one above.
  template <class Path>
    requires std::same_as<Path, std::string>
  ImageFile(Path&& path, uint64_t serial, double modificationTime, const std::optional<int64_t>& fileSize,
            bool hasSidecar, std::shared_ptr<const pm::xmp::XMPMetadata> xmp,
            const std::optional<PixelSize>& pixelSize)
      : ImageFile(Taken{std::move(path)}, serial, modificationTime, fileSize, hasSidecar, std::move(xmp),
                  pixelSize) {}

  // The overlay's rating when it says the sidecar carried the facts, else the metadata's (0
  // when its basics record has none), else none.
  std::optional<int> rating() const;
  // The same order for the colour label, returned as stored.
  std::optional<std::string> colorLabel() const;
  // The stored pixel size, else the file header's size when both sides are positive, else
  // none. Reads the file on every call without a stored size.
  std::optional<PixelSize> dimensions() const;
  std::string fileName() const;
  bool isAudioFile() const;
  bool isVideoFile() const;
  bool isMediaFile() const; // video or audio
  bool isRasterImage() const;

private:
  struct Taken {
    std::string path;
  };
  ImageFile(Taken path, uint64_t serial, double modificationTime, const std::optional<int64_t>& fileSize,
            bool hasSidecar, std::shared_ptr<const pm::xmp::XMPMetadata> xmp,
            const std::optional<PixelSize>& pixelSize);
};

// A subfolder shown as an item.
struct FolderEntry {
  std::string path; // normalised
  std::string key;  // pm::path::key of path
};

// A folder entry (alternative 0) or a photo (alternative 1). Accessors of the other alternative
// throw std::bad_variant_access.
class BrowserItem {
public:
  // A folder entry of the normalised path.
  explicit BrowserItem(std::string_view folderPath);
  explicit BrowserItem(ImageFile image);

  bool isFolder() const { return value_.index() == 0; }
  bool isImage() const { return value_.index() == 1; }
  const FolderEntry& folder() const { return std::get<FolderEntry>(value_); }
  const ImageFile& image() const { return std::get<ImageFile>(value_); }
  ImageFile& image() { return std::get<ImageFile>(value_); }
  // The photo, or null for a folder entry.
  const ImageFile* imageIf() const { return std::get_if<ImageFile>(&value_); }
  ImageFile* imageIf() { return std::get_if<ImageFile>(&value_); }
  const std::variant<FolderEntry, ImageFile>& value() const { return value_; }

  // The stored normalised path and key (references, not copies).
  const std::string& path() const;
  const std::string& key() const;
  std::string fileName() const;
  // "folder-" or "image-" followed by the normalised path.
  std::string identifier() const;

private:
  std::variant<FolderEntry, ImageFile> value_;
};

// Every field of the two items equal, the parsed metadata by identity (the same record): a list
// made again from unchanged records compares equal to the one it was made from.
bool sameItem(const BrowserItem& a, const BrowserItem& b);
bool sameItems(const std::vector<BrowserItem>& a, const std::vector<BrowserItem>& b);
// A new listing says nothing the shown items do not already say: the same entries in the same
// order, each photo with the same file stamp, sidecar and mask, and its sidecar's facts read from
// a sidecar with the same stamp (a deferred read is unknown, so it differs). What a listing leaves
// empty and the model fills in later (parsed metadata, pixel size, capture date) counts as the
// same when the listing has none of it; the listing serial is ignored.
bool listingUnchanged(const std::vector<BrowserItem>& listed, const std::vector<BrowserItem>& shown);

// The process-wide listing serial: the first call answers 1; safe from any thread.
uint64_t nextImageSerial();

} // namespace pm::model
