// SPDX-License-Identifier: GPL-3.0-or-later
// The page count of a PDF document and one page rendered as a picture of a requested size, with
// Poppler. Both functions block their caller (worker threads), may be called from any thread and
// several at once, and open the document anew each time. The file is opened as an outside file
// (never a FIFO or a device).
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <string>

namespace pm::platform {

// Sets count to 0, then to the number of pages (at most 1073741824). False with error (when
// given): the open failure, Poppler's text for a damaged or password-protected document, or "the
// PDF has no pages".
bool pdfPageCount(const std::string& path, int32_t& count, std::string* error = nullptr);

// Renders page pageNumber (from 1) with its longer side size pixels long, on opaque white: an rgba8
// image with alpha 255 everywhere, orientation 1, and the page's size in points (rounded) as its
// sourceWidth and sourceHeight. image is written only on success. Texts: "the page number and the
// size must be at least 1", "the PDF has no page N (it has M)", "the PDF page has no visible area",
// "the rendered page is empty", the open failure or Poppler's text.
bool renderPdfPage(const std::string& path, int32_t pageNumber, int32_t size, vxlib::imageio::Image& image,
                   std::string* error = nullptr);

} // namespace pm::platform
