// SPDX-License-Identifier: GPL-3.0-or-later
// The colour and image-facts services that preview decoding asks of the camera-profile and
// metadata layer above it: an image's colour description, the path of an installed colour
// profile, a file's pixel size and orientation, and a RAW photo's as-shot white. Each is a slot:
// the program's start installs the real functions, tests install fakes, and an empty slot falls
// back to a stand-in that logs "stand-in: <name>" (category "thumbnail", the first call of each
// name only) and answers nothing.
//
// Every function may be called from any thread. Installing is meant for start-up (and tests);
// a call made meanwhile uses either the old or the new function.
#pragma once

#include "decode/standard_white_balance.h"
#include "foundation/imageio/image_metadata_record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pm::decode {

// What the colour description says of an image.
struct ImageColorDescription {
  bool floatingPoint = false; // float samples (from the properties)
  bool hdrTransfer = false;   // PQ or HLG (the profile's cicp tag or the colour-space code)
  bool wideGamut = false;     // primaries wider than sRGB
  std::string name;           // the profile's description, or the named space's name
};

// A file's pixel size and EXIF orientation.
struct ImageFacts {
  int32_t width = 0;
  int32_t height = 0;
  int32_t orientation = 1;
};

struct ColourServices {
  // (properties, path) → description; none for RAW kinds. The image operations pass an empty path.
  std::function<std::optional<ImageColorDescription>(const pm::model::ImageMetadataRecord& properties,
                                                     const std::string& path)>
      describeImageColor;
  // (profile name) → path of the installed ICC profile with that description; none when unknown.
  std::function<std::optional<std::string>(const std::string& name)> installedProfilePath;
  // (path) → the file's size and orientation; none when unreadable.
  std::function<std::optional<ImageFacts>(const std::string& path)> readImageFacts;
  // (path) → the white a RAW photo was taken under, from its own colour record (a DNG's as-shot
  // white, else its as-shot neutral through its colour matrix); none when the file says neither.
  std::function<std::optional<JWAsShotWhite>(const std::string& path)> asShotWhite;
};

// Replaces the earlier set; empty members use the stand-ins.
void installColourServices(ColourServices services);

// The calls preview decoding makes: the installed function, else the stand-in (which answers none).
namespace colour {
std::optional<ImageColorDescription> describeImageColor(const pm::model::ImageMetadataRecord& properties,
                                                        const std::string& path);
std::optional<std::string> installedProfilePath(const std::string& name);
std::optional<ImageFacts> readImageFacts(const std::string& path);
std::optional<JWAsShotWhite> asShotWhite(const std::string& path);
// readImageFacts, else what the system's properties reader finds in the file (RAW containers it
// reads included): the orientation a decoded RAW picture must be shown in is never lost to an
// empty slot.
std::optional<ImageFacts> fileFacts(const std::string& path);
} // namespace colour

namespace detail {
// Every slot empty again and every stand-in's "first call" memory cleared (tests only).
void resetColourServicesForTesting();
} // namespace detail

} // namespace pm::decode
