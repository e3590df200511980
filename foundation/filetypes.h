// SPDX-License-Identifier: GPL-3.0-or-later
// File kinds decided from a file's name alone: which files are listed, RAW, documents, media,
// sidecars and the program's own mask images, and the kind names shown to the user.
//
// Nothing here opens a file. The sets are built once on first use (thread-safe function-local
// statics, never freed) and only read afterwards, so every test may run on any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace pm::filetypes {

// Sorted sets of lower-case extensions without the dot.
const std::set<std::string>& imageExtensions();          // 38 still-image formats
const std::set<std::string>& rawExtensions();            // 12 camera RAW formats the program develops
const std::set<std::string>& secondaryRawExtensions();   // 13 further RAW formats, shown but not developed
const std::set<std::string>& previewOnlyRawExtensions(); // RAW formats shown only by their embedded preview
const std::set<std::string>& vectorDocumentExtensions(); // 6 vector and page documents
const std::set<std::string>& pdfRendererExtensions();    // 4 documents the platform PDF renderer tries first
const std::set<std::string>& videoExtensions();          // 3
const std::set<std::string>& audioExtensions();          // 8
const std::set<std::string>& browsableExtensions();      // the union of the above: 81

// Each test looks at pm::path::lowercaseExtension of the path; an empty extension is in no set.
bool isRawFile(std::string_view path);
bool isSecondaryRawFile(std::string_view path);
bool isPreviewOnlyRaw(std::string_view path);
bool isVectorDocument(std::string_view path);
bool isPdfFamilyDocument(std::string_view path); // pdf, ai, idml
bool isPdfRendererDocument(std::string_view path);
bool isVideoFile(std::string_view path);
bool isAudioFile(std::string_view path);
bool isMediaFile(std::string_view path); // video or audio
// The last component (trailing "/" ignored), lower-cased in ASCII, ends with ".mask.png".
bool isMaskFile(std::string_view path);
bool isSidecarFile(std::string_view path);   // xmp, acr, or a mask image
bool isSupportedFile(std::string_view path); // browsable and not a mask image
// Browsable, not a mask, not a vector document and not media; RAW files of every set count.
bool isRasterImageFile(std::string_view path);

// The kind shown to the user for an extension in any case ("JPEG image", "MP4 video",
// "CR3 image"); an empty extension gives "Other".
std::string kindName(std::string_view extension);

} // namespace pm::filetypes
