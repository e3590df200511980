// SPDX-License-Identifier: GPL-3.0-or-later
// The parsed content of a photo's XMP: develop settings, descriptive properties, rating and
// label, orientation and the program's asset identifier. A plain, copyable value; shared as
// std::shared_ptr<const XMPMetadata> once handed out, and never changed afterwards.
#pragma once

#include "xmp/develop_settings.h"
#include "xmp/xmp_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::xmp {

struct PhotoshopInfo {
  std::optional<std::string> colorMode;
  std::optional<std::string> iccProfile;
  std::optional<std::string> documentID;
  std::optional<std::string> originalDocumentID;
  std::optional<std::string> credit;
  std::optional<std::string> source;
  bool operator==(const PhotoshopInfo&) const = default;
};

struct IptcInfo {
  std::optional<std::vector<std::string>> keywords;
  std::optional<std::string> headline;
  std::optional<std::string> caption;
  std::optional<std::string> copyrightNotice;
  std::optional<std::string> location;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> country;
  bool operator==(const IptcInfo&) const = default;
};

struct DublinCoreInfo {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> subject;
  std::optional<std::string> creator; // several creators joined with ", "
  std::optional<std::string> rights;
  bool operator==(const DublinCoreInfo&) const = default;
};

// Dates are seconds since 1970 (UTC).
struct XmpBasicInfo {
  std::optional<double> createDate;
  std::optional<double> modifyDate;
  std::optional<double> metadataDate;
  std::optional<std::string> creatorTool;
  std::optional<int32_t> rating;
  std::optional<std::string> label;
  bool operator==(const XmpBasicInfo&) const = default;
};

// Where a record came from (set by the sidecar manager).
enum MetadataOrigin : int32_t {
  kOriginUnset = 0,    // a parse result used with no source
  kOriginEmbedded = 1, // the photo's embedded packet, or XMP text given by the caller
  kOriginSidecar = 2,  // a ".xmp" sidecar, or packet and sidecar merged
  kOriginAcr = 3,      // a ".acr" sidecar
};

// A sub-record is engaged as soon as the packet had a property of its namespace, even when no
// field of it was read.
// A text and the scan its parse made of it in the same pass (the scan's views point into text).
struct ScannedXmpText {
  std::string text;
  std::optional<XmpScan> scan;
};
// A record's link to that scan: no part of the record's value, so records of one text compare
// equal whatever they hold of it.
struct ScannedXmpLink {
  std::weak_ptr<const ScannedXmpText> scan;
  bool operator==(const ScannedXmpLink&) const { return true; }
};

// A record's develop, shared by the records of one text: records compare equal when their
// develops are equal.
struct DevelopRecordLink {
  std::shared_ptr<const DevelopRecord> record;
  bool operator==(const DevelopRecordLink& other) const {
    return record == other.record || (record && other.record && *record == *other.record);
  }
};

struct XMPMetadata {
  std::optional<CameraRawSettings> cameraRaw; // engaged by the first simple property of a packet
  std::optional<PhotoshopInfo> photoshop;
  std::optional<IptcInfo> iptc;
  std::optional<DublinCoreInfo> dc;
  std::optional<XmpBasicInfo> basic;
  int32_t origin = kOriginUnset;
  std::optional<std::string> xmlText; // the whole XMP text that was parsed
  // The scan the parse of a sidecar made of xmlText, while the manager keeps it (the develop of a
  // photo just read takes it instead of scanning the text again); expired otherwise.
  ScannedXmpLink scanned;
  // The develop of the text that a photo's develop comes from, as its parse read it: a sidecar's,
  // else a picture's embedded packet's; none when the parse was told not to read it (a packet
  // whose sidecar's develop stands).
  DevelopRecordLink develop;
  std::optional<double> metadataDate; // copy of basic.metadataDate
  std::optional<std::string> assetID; // kq:AssetID, trimmed; never engaged empty
  std::optional<int32_t> orientation; // TIFF orientation, 1 to 8
  // Keyword paths of lr:hierarchicalSubject as written, levels separated by "|".
  std::optional<std::vector<std::string>> hierarchicalSubject;

  bool operator==(const XMPMetadata&) const = default;
};

} // namespace pm::xmp
