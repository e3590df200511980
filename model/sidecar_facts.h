// SPDX-License-Identifier: GPL-3.0-or-later
// The few facts the grid needs from a photo's sidecar (rating and colour label), as a reader
// produces them and as the sidecar facts cache keeps them with the sidecar's stamp.
//
// Plain values; no locking.
#pragma once

#include "foundation/path.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pm::xmp {
struct XMPMetadata;
}

namespace pm::model {

// What a reader extracts from one sidecar.
struct SidecarBasic {
  bool present = false;             // the metadata was found and its basic record is valid
  int rating = 0;                   // the metadata's rating, else 0
  std::optional<std::string> label; // the metadata's colour label, when it has one

  // present = the metadata exists and its XMP basics record is engaged; then its rating (0
  // when none) and label; otherwise not present, rating 0, no label.
  static SidecarBasic fromMetadata(const pm::xmp::XMPMetadata* metadata);
};

// What the cache keeps and hands out for one sidecar.
struct SidecarFacts {
  pm::path::TimeAndSize stamp;      // the sidecar's modification time and size; compared for equality only
  bool present = false;             // copied from SidecarBasic
  int8_t rating = 0;                // the basic rating clamped to -128..127; 0 when not present
  std::optional<std::string> label; // the basic label; none when not present

  // The facts of a basic record with its stamp (clamping and clearing as above).
  static SidecarFacts fromBasic(const pm::path::TimeAndSize& stamp, const SidecarBasic& basic);
};

// Stamps compare by time and size.
bool sameStamp(const pm::path::TimeAndSize& a, const pm::path::TimeAndSize& b);

} // namespace pm::model
