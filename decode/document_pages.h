// SPDX-License-Identifier: GPL-3.0-or-later
// One page of a document (PDF, Illustrator, EPS, PostScript, InDesign, SVG) as an image of a
// requested size, the page count of a document, and the two small helpers of the placeholder that
// stands for a document no renderer can show.
//
// PDF-family files go through the platform's PDF renderer; SVG files are rasterised with librsvg.
// Nothing here logs or remembers a failure, so the next request tries again. Every function may
// run on any thread, several at once: each render works on its own reader, surface and record
// (SVG renders take turns inside the rasteriser).
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/input_file.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace pm::decode {

// Limits of a rendered page's longer side; requests outside are clamped.
inline constexpr int32_t kDocumentPageMinPx = 16;
inline constexpr int32_t kDocumentPageMaxPx = 4096;
// The largest SVG file read into memory (256 MiB; exactly that is accepted), which bounds the
// parser's input.
inline constexpr uint64_t kSvgMaxFileBytes = 268435456;

// The number of pages, at least 1: the PDF renderer's count for pdf and ai files, 1 for every
// other file and whenever the count cannot be read.
int32_t documentPageCount(const std::string& path);

// Renders page (from 1; below 1 counts as 1) with its longer side maxPx pixels (clamped to
// 16…4096). PDF-renderable files (pdf, ai, eps, ps) through the PDF renderer, page 1 of an .svg
// file through rasterizeSvg. Texts: "no renderer for .EXT on this system", followed by
// " (not a PDF: " + the PDF renderer's text + ")" when it was tried; for a later page the PDF
// renderer's text, else "this document has no renderer for page N"; the SVG rasteriser's texts.
// out is written only on success. error may be null.
bool renderDocumentPage(const std::string& path, int32_t page, int32_t maxPx, vxlib::imageio::Image& out,
                        std::string* error = nullptr);

// Rasterises an SVG file with librsvg (the file's folder is the base for its external resources)
// so that its longer side is maxPx pixels, scaling small documents up: rgba8, premultiplied alpha
// on a transparent background, sRGB, orientation 1, sourceWidth × sourceHeight the document's own
// size (its intrinsic size at 90 dpi, else its view box, else maxPx square). The size is checked
// before the file is read. Texts: "the SVG file cannot be read" (unreadable or empty), "the SVG
// file is larger than 256 MB", "the file is not an SVG document librsvg can parse", "the raster
// surface for the SVG could not be created". out is written only on success.
bool rasterizeSvg(const std::string& path, int32_t maxPx, vxlib::imageio::Image& out,
                  std::string* error = nullptr);

// The lock SVG renders take turns under: librsvg draws text through pango, fontconfig and
// HarfBuzz, whose process-wide caches then never see two renders at once. Every librsvg object of
// a render is made, used and released while it is held.
std::mutex& svgRenderLock();

// Whether librsvg may load the SVG's external resources from its folder: the folder tree below it
// holds only files, folders and links, within a budget of entries. librsvg opens resources with
// plain blocking opens, so a FIFO or a device it could name would hang or misdirect the render.
bool svgResourcesAllowed(const std::string& svgPath);

// Whether a document renderer beyond the PDF renderer and the SVG rasteriser accepts the file:
// the system has none, so always false.
bool hasDocumentRenderer(const std::string& path);

// Reads the regular file at path whole into bytes (an outside file: never a FIFO or a device).
// False when it cannot be opened or read whole, or is larger than maxSize.
bool readWholeFile(const std::string& path, std::string& bytes, uint64_t maxSize = pm::kNoInputSizeLimit);

// The badge of a document placeholder: the extension with a-z upper-cased ("PDF"), "?" without one.
std::string documentBadgeText(const std::string& path);

// The pixel size of a document placeholder: px clamped to 32…1024.
int32_t clampPlaceholderSize(int32_t px);

} // namespace pm::decode
