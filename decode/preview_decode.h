// SPDX-License-Identifier: GPL-3.0-or-later
// The one entry that turns a source file into pixels of a requested size for the thumbnail cache,
// the direct decode of small sources, exports and the search indexer: it classifies the file by
// its extension and routes it to the develop, the image decoders, the RAW embedded preview, the
// document renderer or the media frame reader; and the small predicates the viewer and the cache
// ask about sources.
//
// decodeForPreview keeps no state of its own and runs on the caller's thread; the memories it
// reaches (embedded previews, media facts, HDR kinds) have their own locks.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/imageio/image.h"
#include "xmp/xmp_metadata.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pm::decode {

// Kinds of sources, decided from the path alone.
inline constexpr int32_t kSourceImage = 0;
inline constexpr int32_t kSourceRaw = 1;
inline constexpr int32_t kSourcePreviewOnlyRaw = 2; // RAW that no engine decodes
inline constexpr int32_t kSourceVideo = 3;
inline constexpr int32_t kSourceAudio = 4;
inline constexpr int32_t kSourceDocument = 5; // vector documents
inline constexpr int32_t kSourceNotListed = 6;

// How the pixels were obtained.
inline constexpr int32_t kRouteNone = 0;
inline constexpr int32_t kRouteImageDecoder = 1; // also an HDR gain-map decode
inline constexpr int32_t kRouteDevelop = 2;
inline constexpr int32_t kRouteEmbeddedPreview = 3;
inline constexpr int32_t kRouteVideoFrame = 4;
inline constexpr int32_t kRouteAudioCover = 5;
inline constexpr int32_t kRouteDocumentPage = 6;
inline constexpr int32_t kRoutePlaceholder = 7; // succeeds with an empty image

// Error kinds.
inline constexpr uint32_t kPreviewErrorNone = 0;
inline constexpr uint32_t kPreviewErrorNoFileOrSize = 1;
inline constexpr uint32_t kPreviewErrorMissing = 2;
inline constexpr uint32_t kPreviewErrorNotListed = 3;
inline constexpr uint32_t kPreviewErrorCannotDecode = 4;
inline constexpr uint32_t kPreviewErrorDevelopFailed = 5;

struct PreviewRequest {
  std::string path;   // UTF-8
  int32_t size = 256; // requested long edge, at least 1
  int32_t page = 1;   // of a document, from 1
  bool wantPageCount = false;
  int32_t rawMode = 0;        // 1: a RAW file's embedded preview; otherwise its develop
  bool developImages = false; // develop ordinary images with their sidecar develop
  int32_t orientation = 1;    // EXIF orientation 1..8 the develop applies
  std::string engineChoice;   // the sidecar's JWSource
  std::string outputSpace;    // the sidecar's JWColorSpace; empty: the sidecar's own choice
  // The photo's develop as its record built it (cache::developOf): when set, the only settings
  // source of the develop, its chain in "pm.chain"; the sidecar's text is then not read.
  std::shared_ptr<const ns::Dict> develop;
  bool developAlreadyApplied = false; // with develop: its settings are baked into the pixels
  std::string sidecarXmp;             // the whole sidecar text
  // The scan its reader made of sidecarXmp, when it made one (taken when its text is sidecarXmp),
  // so that the develop does not scan the text again.
  std::shared_ptr<const pm::xmp::ScannedXmpText> sidecarScan;
  std::string developText;   // develop settings used instead of the sidecar's when not empty
  std::string look;          // "cr.look" when the settings carry none
  std::string assignedIcc;   // "cr.icc" when the settings carry none
  std::string cameraProfile; // "cr.profile"
  std::string profileLook;   // "cr.profileLook", with a camera profile only
  bool developFlag = false;  // handed to the develop: while set it never reports a wide decode
  bool eightBits = false;    // handed to the develop (RawDevelopRequest::eightBits)
  bool pictureEdge = false;  // handed to the develop (RawDevelopRequest::pictureEdge)
  bool srgbDisplay = false;  // handed to the develop (RawDevelopRequest::srgbDisplay)
};

struct PreviewResult {
  vxlib::imageio::Image image;
  int32_t route = kRouteNone;
  int32_t sourceKind = kSourceNotListed;
  uint32_t sourceWidth = 0; // full size of the source; 0 when not found
  uint32_t sourceHeight = 0;
  uint32_t sourceOrientation = 1; // the file's own EXIF orientation
  bool decodedFromFile = false;   // a decoder, the develop or the embedded preview made the pixels
  bool developed = false;         // the develop made them: sidecar look and orientation applied
  uint32_t hdrKind = 0;           // the source's HDR kind, where a route sets it
  uint32_t colorClass = 0;        // vxlib::imageio::colorClassOf of the image
  std::string colorName;          // the source's colour profile or HDR format, where found
  bool atRequestedSize = false;   // the long edge equals the size asked for (as each route counts)
  uint32_t pageCount = 0;         // with wantPageCount
  std::string placeholderLabel;   // the badge of a placeholder ("X3F")
  std::string placeholderReason;
  std::string engine; // the develop's engine id
  bool wideDecode = false;
  std::string developOutputSpace;
  uint32_t developSettingCount = 0;
  std::string sidecarIccName;
  uint32_t errorKind = kPreviewErrorNone;
  std::string message; // error text, or a note on a fallback that succeeded

  // Empties the image, sets route 0, the error kind and text; returns false.
  bool fail(uint32_t kind, std::string text);
  // Empties the image, sets route 7, the badge of path, the reason and no error; returns true.
  bool placeholder(const std::string& path, std::string reason);
  // colorClass of the image and whether its long edge equals size.
  void noteImage(int32_t size);
};

// Fills result (reset first) for the request; true when it holds an image or a placeholder.
bool decodeForPreview(const PreviewRequest& request, PreviewResult& result);

// The source kind of a path by its extension (mask files and unlisted kinds are 6).
int32_t sourceKindOf(std::string_view path);

// The properties reader reads the file and finds at least one image in it.
bool systemReaderAccepts(const std::string& path);

// The file exists but no decoder of the system reads it (the full-screen viewer's question):
// never for preview-only RAW files, documents, media or what is not a regular file; otherwise an
// image the properties reader cannot read, or a RAW file the bound bridge says it does not support.
bool isUndecodable(const std::string& path);

// The path names an existing regular file (links followed).
bool isRegularFile(const std::string& path);

// The steps of decodeForPreview, each filling the result; public for the tests.
bool decodeRaster(const PreviewRequest& request, PreviewResult& result);
// The scan of the request's sidecar text: the one it carries, else one made into `made`; null
// without a text.
const pm::xmp::XmpScan* sidecarScanOf(const PreviewRequest& request, std::optional<pm::xmp::XmpScan>& made);
// scan: the sidecar text's, when the caller made it already (null: made here).
bool decodeWithDevelop(const PreviewRequest& request, PreviewResult& result,
                       const pm::xmp::XmpScan* scan = nullptr);
bool decodeRawPreview(const PreviewRequest& request, PreviewResult& result);
bool decodeMediaFrame(const PreviewRequest& request, PreviewResult& result, bool audio);

} // namespace pm::decode
