// SPDX-License-Identifier: GPL-3.0-or-later
// File kinds decided from a file's name alone, and the kind names shown to the user.
#include "foundation/filetypes.h"

#include "foundation/path.h"

#include <utility>

namespace pm::filetypes {

namespace {

using Set = std::set<std::string>;

// Changes only the bytes A to Z, so the result does not depend on the locale, and the bytes of
// multi-byte UTF-8 characters pass through untouched.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// The counterpart of asciiLower, used because the name table in kindName has upper-case keys; a
// letter such as "é" keeps its case.
std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return out;
}

// The lookup is an exact match on lower-cased text, so an entry added to a set with a capital
// letter or a leading dot would never be found.
bool hasExtensionIn(std::string_view path, const Set& set) {
  std::string ext = pm::path::lowercaseExtension(path);
  return !ext.empty() && set.count(ext) != 0;
}

// Not the same group as pdfRendererExtensions: idml is in here, while eps and ps are not.
const Set& pdfFamilyExtensions() {
  static const Set* s = new Set{"pdf", "ai", "idml"};
  return *s;
}

// Neither entry is in a browsable set, which keeps sidecars out of isSupportedFile without a test
// of their own there.
const Set& sidecarExtensions() {
  static const Set* s = new Set{"xmp", "acr"};
  return *s;
}

} // namespace

// Every set below is a process-wide object built on first use under the run time's one-time
// initialisation and deliberately never destroyed, so a lookup made while the process exits
// stays valid; no static initialiser depends on another translation unit.
const Set& imageExtensions() {
  static const Set* s = new Set{
      "jpg", "jpeg", "jpe", "png", "tif", "tiff", "heic", "heif", "hif", "heics", "avci",  "avif", "webp",
      "jxl", "jp2",  "jpf", "jpx", "j2k", "j2c",  "gif",  "bmp",  "dib", "ico",   "icns",  "tga",  "pict",
      "pct", "sgi",  "pbm", "pgm", "ppm", "pfm",  "hdr",  "exr",  "mpo", "dcm",   "dicom", "psd"};
  return *s;
}

const Set& rawExtensions() {
  static const Set* s =
      new Set{"cr2", "cr3", "nef", "arw", "raf", "dng", "orf", "rw2", "pef", "srw", "kdc", "3fr"};
  return *s;
}

// Shares no entry with rawExtensions or previewOnlyRawExtensions, so at most one of the three RAW
// tests is true for a path. Keep it so when moving a format between them.
const Set& secondaryRawExtensions() {
  static const Set* s =
      new Set{"nrw", "rwl", "srf", "sr2", "erf", "mos", "mrw", "iiq", "fff", "dcr", "crw", "mef", "raw"};
  return *s;
}

const Set& previewOnlyRawExtensions() {
  static const Set* s = new Set{"x3f"};
  return *s;
}

const Set& vectorDocumentExtensions() {
  static const Set* s = new Set{"svg", "pdf", "ai", "eps", "ps", "idml"};
  return *s;
}

// Every entry is also in vectorDocumentExtensions; svg and idml are the two documents left out.
const Set& pdfRendererExtensions() {
  static const Set* s = new Set{"pdf", "ai", "eps", "ps"};
  return *s;
}

const Set& videoExtensions() {
  static const Set* s = new Set{"mp4", "mov", "m4v"};
  return *s;
}

const Set& audioExtensions() {
  static const Set* s = new Set{"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "caf"};
  return *s;
}

const Set& browsableExtensions() {
  // The lambda runs once, as the initialiser of the static. It reaches the other sets through
  // their functions, which build them on demand, so the order of first use does not matter. An
  // extension added to one of these sets becomes browsable by itself.
  static const Set* s = [] {
    // Starts from a copy, so the inserts below leave the image set as it is.
    auto* all = new Set(imageExtensions());
    for (const Set* part : {&rawExtensions(), &previewOnlyRawExtensions(), &secondaryRawExtensions(),
                            &videoExtensions(), &audioExtensions(), &vectorDocumentExtensions()})
      all->insert(part->begin(), part->end());
    return all;
  }();
  return *s;
}

bool isRawFile(std::string_view path) {
  return hasExtensionIn(path, rawExtensions());
}
bool isSecondaryRawFile(std::string_view path) {
  return hasExtensionIn(path, secondaryRawExtensions());
}
bool isPreviewOnlyRaw(std::string_view path) {
  return hasExtensionIn(path, previewOnlyRawExtensions());
}
bool isVectorDocument(std::string_view path) {
  return hasExtensionIn(path, vectorDocumentExtensions());
}
bool isPdfFamilyDocument(std::string_view path) {
  return hasExtensionIn(path, pdfFamilyExtensions());
}
bool isPdfRendererDocument(std::string_view path) {
  return hasExtensionIn(path, pdfRendererExtensions());
}
bool isVideoFile(std::string_view path) {
  return hasExtensionIn(path, videoExtensions());
}
bool isAudioFile(std::string_view path) {
  return hasExtensionIn(path, audioExtensions());
}
bool isMediaFile(std::string_view path) {
  return isVideoFile(path) || isAudioFile(path);
}

// For "photo.MASK.png" the lowered name has 14 characters and the suffix 9, so the comparison
// starts at 5 and matches. The length test must come first, because the unsigned subtraction would
// wrap for a shorter name. A file called just ".mask.png" counts as a mask too.
bool isMaskFile(std::string_view path) {
  static constexpr std::string_view kSuffix = ".mask.png";
  std::string name = asciiLower(pm::path::lastComponent(path));
  return name.size() >= kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Masks need their own test, since their extension is png, which also belongs to ordinary images.
bool isSidecarFile(std::string_view path) {
  return hasExtensionIn(path, sidecarExtensions()) || isMaskFile(path);
}

// The mask test has to stand beside the set lookup: "a.mask.png" ends in a browsable extension and
// would otherwise be listed as a picture.
bool isSupportedFile(std::string_view path) {
  return !isMaskFile(path) && hasExtensionIn(path, browsableExtensions());
}

// Decided by exclusion, so a new kind added to browsableExtensions counts as raster until it is
// ruled out here.
bool isRasterImageFile(std::string_view path) {
  return isSupportedFile(path) && !isVectorDocument(path) && !isMediaFile(path);
}

// Expects the extension without its dot; ".png" would miss the table and come out as ".PNG image".
// Several spellings share one name, as HEIF and HIF both give "HEIC image".
std::string kindName(std::string_view extension) {
  // Checked in this order; the first match names the kind.
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"PNG", "PNG image"},       {"TIF", "TIFF image"},         {"TIFF", "TIFF image"},
      {"JPG", "JPEG image"},      {"JPEG", "JPEG image"},        {"JPE", "JPEG image"},
      {"HEIC", "HEIC image"},     {"HEIF", "HEIC image"},        {"HIF", "HEIC image"},
      {"HEICS", "HEIC image"},    {"AVCI", "HEIC image"},        {"JP2", "JPEG 2000 image"},
      {"JPF", "JPEG 2000 image"}, {"JPX", "JPEG 2000 image"},    {"J2K", "JPEG 2000 image"},
      {"J2C", "JPEG 2000 image"}, {"PBM", "Netpbm image"},       {"PGM", "Netpbm image"},
      {"PPM", "Netpbm image"},    {"PFM", "Netpbm image"},       {"DIB", "BMP image"},
      {"PICT", "PICT image"},     {"PCT", "PICT image"},         {"DCM", "DICOM image"},
      {"DICOM", "DICOM image"},   {"PSD", "Photoshop image"},    {"PSB", "Photoshop image"},
      {"PDF", "PDF document"},    {"SVG", "SVG document"},       {"AI", "Illustrator document"},
      {"EPS", "EPS document"},    {"PS", "PostScript document"}, {"IDML", "IDML document"},
  };
  std::string upper = asciiUpper(extension);
  for (const auto& [ext, name] : kNames)
    if (upper == ext) return std::string(name);
  // Without this test an empty extension would fall through to the last line and give " image".
  if (upper.empty()) return "Other";
  // The sets hold lower-case entries, so the upper-case text cannot be looked up in them. "mp4"
  // misses the table, is found as "mp4" among the videos and gives "MP4 video".
  std::string lower = asciiLower(extension);
  if (videoExtensions().count(lower)) return upper + " video";
  if (audioExtensions().count(lower)) return upper + " audio";
  // The fallback does not ask whether the extension is known: "cr3" gives "CR3 image", and "txt"
  // would give "TXT image".
  return upper + " image";
}

} // namespace pm::filetypes
