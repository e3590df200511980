// SPDX-License-Identifier: GPL-3.0-or-later
// A RAW preview's develop: the request from the format front (file, long edge, where the develop
// settings come from, overrides), the develop map and colour keys built from it, the chain of
// develop steps, the develop under the file's engine, and the developed picture as an image.
//
// Every function may run on any thread, several at a time; a develop keeps nothing but the set of
// paths whose system-codec note was logged.
#pragma once

#include "decode/develop_map.h"
#include "decode/engine_services.h"
#include "foundation/compat/ns_any.h"
#include "foundation/imageio/image.h"
#include "foundation/imageio/image_encoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

struct RawDevelopRequest {
  std::string path;        // the RAW file (UTF-8); must not be empty
  uint32_t longEdge = 0;   // 1 to 65535
  int32_t mode = 1;        // 1 to 8, anything else is 1; handed on to the chain develop
  std::string engine;      // "classic", "fennic", "apple" or empty for the resolved engine
  std::string colorSpace;  // a colour-space id; empty: from the sidecar or the file
  // The photo's develop (cache::developOf), which outlives the develop: when set, the settings
  // source unless developJson is given, its chain in "pm.chain" (its "pm." keys are no settings).
  const ns::Dict* develop = nullptr;
  std::string sidecarText; // the sidecar's XMP text; may be empty
  // A scan already made of sidecarText (it outlives the develop); null: the develop scans it.
  const pm::xmp::XmpScan* sidecarScan = nullptr;
  std::string developJson; // a JSON object of develop keys; when set, the only settings source
  std::string look;        // applied when the settings name no look
  std::string icc;         // applied when the settings name no ICC profile
  std::string profile;     // replaces the settings' camera profile
  std::string profileLook; // with `profile` only
  std::string chainText;   // layered chain; empty: the sidecar's
  bool cpuOnly = false;
  bool eightBits = false; // the caller keeps 8 bits in the picture's space (foundation/delivery_depth.h)
  // longEdge is the developed picture's, after its crop, not the whole frame's (foundation/picture_edge.h)
  bool pictureEdge = false;
  // The picture is drawn on an sRGB display (the grid, the viewer): a develop into a wide standard
  // range space is delivered in sRGB (developStepsOf).
  bool srgbDisplay = false;
};

struct RawDevelopResult {
  vxlib::imageio::Image image; // empty unless the develop succeeded
  std::string engine;          // "fennic", "apple", "mossgrain", "unknown" or "system-codec"
  std::string engineNote;      // systemCodecNote when engine is "system-codec"
  bool usedGpu = false;
  std::string outputSpace;
  uint32_t developKeyCount = 0;
  uint32_t layerCount = 0;
  std::string iccName; // the sidecar's JWICCProfile; cleared when the request's icc was applied
  std::string error;   // empty on success
};

// The develop. While no develop renderer is installed (its slot a stand-in, which fails), a RAW
// file gets the develop core's own rendering of it at rest instead: a real picture without the
// look of its develop settings, noted in engineNote and logged once per path.
bool developRawPreview(const RawDevelopRequest& request, RawDevelopResult& result);
bool developMapFromJson(std::string_view text, ns::Dict& map, std::string& error);
// The develop map of sidecar text (JWDevelopFromXMP), its legacy sliders at rest; nothing is
// written when the text holds no develop. source names it in the log line of bounded values,
// asShot is the photo's own white (JWPhotoWhiteOf) through which a white balance in kelvin is read.
void developMapFromSidecar(std::string_view xmp, ns::Dict& map, JWDevelopXMPReport& report,
                           std::string_view source = {}, const JWAsShotWhite& asShot = {});
// The same from a scan already made of the text (pm::xmp::scanXmpText), which must outlive it.
void developMapFromSidecar(const pm::xmp::XmpScan& xmp, ns::Dict& map, JWDevelopXMPReport& report,
                           std::string_view source = {}, const JWAsShotWhite& asShot = {});
// Writes the colour keys ("cr.hdr", "cr.workingSpace", "cr.output", "cr.hdrCeiling",
// "cr.hdrPeak") and returns the output space id.
std::string applyOutputSpace(std::string_view path, std::string_view colorSpaceId, ns::Dict& map);
// The colour space that applies to a file: the given id, else for a picture that is neither RAW
// nor a vector document "hdr" or "p3" by its HDR kind; else none.
std::optional<std::string> sourceSpaceFor(std::string_view path, std::string_view colorSpaceId);
ChainStep baseDevelopStep(const ns::Dict& map);
uint32_t appendChainSteps(std::string_view chainText, const ns::Dict& colorKeys,
                          std::vector<ChainStep>& steps);

// The steps a develop of a photo runs: the develop map with its output space's colour keys written
// in, its base step (with the OpenFX effect the map names) and the chain's enabled develop layers,
// each given the same colour keys. Every road to a developed picture (the editor's renders, the
// thumbnails and the viewer, exports, the assistant and pmtool) builds its steps here, so that one
// sidecar gives one picture. With srgbDisplay (a picture drawn on an sRGB display), a wide standard
// range output (Display P3, Adobe RGB) is delivered in sRGB instead, straight from the develop's
// linear light: clipped once, to the display's gamut, as the file's own colours are shown, never
// first to the wide space's gamut (an Adobe RGB red clipped to Display P3 shows orange on sRGB).
// Its colour keys and assign mode stay as they are.
struct DevelopSteps {
  ChainStepList steps;     // the base step first; never empty
  std::string outputSpace; // the output space id applyOutputSpace returned
  uint32_t layerCount = 0; // the chain layers appended after the base step
  // The base step alone, without an OpenFX effect: the plain develop request renders it as well.
  bool plain() const { return layerCount == 0 && !(steps.front() && steps.front()->ofxPlugin.has_value()); }
};
DevelopSteps developStepsOf(std::string_view path, ns::Dict& map, std::string_view colorSpaceId,
                            std::string_view chainText, bool srgbDisplay = false);
// The text a develop of the photo reads its settings from: its sidecar's, else, for a picture that
// is not a RAW file, the XMP packet embedded in it (photos exported by other editors carry their
// develop settings there); empty when there is neither or it cannot be read.
std::string developSettingsText(const std::string& path);
// Reads the picture's pixels (the caller keeps and releases the picture).
bool imageFromDevelopedPicture(CGImageRef picture, vxlib::imageio::Image& image, std::string& error);

// A develop's 16-bit sRGB picture (RGBA, alpha at its maximum) taken row by row as the develop
// makes it: into the image imageFromDevelopedPicture reads from such a picture or, displayable,
// into what displayableCopy gives of that image for a JPEG, each row converted as it comes, so
// that neither the picture nor a copy of it is ever held whole. begin once, then row for each row
// (from any thread, each row once), then finish.
// Made for a JPEG's options, the displayable rows are coded a strip at a time instead, each strip
// as soon as its last row is in, by the thread that gave that row: finishJpeg then gives the file
// that encoding the displayable image would have, and no more than the strips under way are held.
class DevelopedPictureRows {
public:
  explicit DevelopedPictureRows(bool displayable);
  explicit DevelopedPictureRows(const vxlib::imageio::EncodeOptions& jpeg);
  ~DevelopedPictureRows();
  DevelopedPictureRows(const DevelopedPictureRows&) = delete;
  DevelopedPictureRows& operator=(const DevelopedPictureRows&) = delete;
  // False when the size is not a picture's or its pixels cannot be held.
  bool begin(int32_t width, int32_t height);
  // `values`: width × 4 values of row y.
  void row(int32_t y, const uint16_t* values);
  // False when begin did not succeed or a row could not be made displayable.
  bool finish(vxlib::imageio::Image& image);
  // The JPEG's bytes; false with error set when begin did not succeed, a row is missing or could
  // not be made displayable, or a strip could not be coded.
  bool finishJpeg(std::string& bytes, std::string& error);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

private:
  struct Strips;
  // Row y's displayable bytes (width × 4) into out; false when it could not be converted.
  bool displayableRow(const uint16_t* values, uint8_t* out);
  const bool displayable_;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
  vxlib::imageio::Image displayableDescription_; // the displayable copy's fields, without pixels
  bool sameColours_ = false; // the displayable copy's colours are the rows' own, only fewer bits
  std::atomic<bool> failed_{false};
  std::unique_ptr<Strips> strips_; // the JPEG's strips, when made for one
};
// The note of a RAW file that no develop engine read; logged once per path.
std::string systemCodecNote(const RawDevelopRequest& request);
// XML entity references (the predefined ones and numeric ones) replaced; any other '&' kept.
std::string decodePredefinedEntities(std::string_view text);
bool bridgeReadsFile(std::string_view path);

namespace detail {
size_t systemCodecNotedPathCount();
} // namespace detail

} // namespace pm::decode
