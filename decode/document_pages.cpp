// SPDX-License-Identifier: GPL-3.0-or-later
// Document pages: page counts, the choice between the PDF renderer and the SVG rasteriser, and
// the document placeholder's badge and size.
#include "decode/document_pages.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "platform/pdf_pages.h"

#include <algorithm>

namespace pm::decode {

// Both public page functions decide by tests on the path, and a failed PDF attempt never ends the
// matter by itself: the count falls back to 1, and a render goes on to the SVG branch or to an
// error text built from what was tried. No state is kept between calls.
int32_t documentPageCount(const std::string& path) {
  if (!pm::filetypes::isPdfFamilyDocument(path)) return 1;
  if (pm::filetypes::isPdfRendererDocument(path)) {
    int32_t count = 0;
    if (pm::platform::pdfPageCount(path, count) && count > 0) return count;
  }
  return 1;
}

bool renderDocumentPage(const std::string& path, int32_t page, int32_t maxPx, vxlib::imageio::Image& out,
                        std::string* error) {
  maxPx = std::clamp(maxPx, kDocumentPageMinPx, kDocumentPageMaxPx);
  if (page < 1) page = 1;
  const std::string extension = pm::path::lowercaseExtension(path);

  std::string pdfError;
  bool pdfTried = false;
  if (pm::filetypes::isPdfRendererDocument(path)) {
    pdfTried = true;
    if (pm::platform::renderPdfPage(path, page, maxPx, out, &pdfError)) return true;
  }
  // The rasteriser's result and error text go straight to the caller, so the "no renderer" texts
  // below are reached only by other extensions or by later pages.
  if (page == 1 && extension == "svg") return rasterizeSvg(path, maxPx, out, error);

  if (error) {
    if (page == 1) {
      *error = "no renderer for ." + extension + " on this system";
      if (pdfTried && !pdfError.empty()) *error += " (not a PDF: " + pdfError + ")";
    } else if (!pdfError.empty()) {
      *error = pdfError;
    } else {
      *error = "this document has no renderer for page " + std::to_string(page);
    }
  }
  return false;
}

bool hasDocumentRenderer(const std::string&) {
  return false;
}

bool readWholeFile(const std::string& path, std::string& bytes, uint64_t maxSize) {
  return pm::readInputFile(path, bytes, nullptr, maxSize);
}

std::string documentBadgeText(const std::string& path) {
  std::string badge = pm::path::extension(path);
  if (badge.empty()) return "?";
  for (char& c : badge) {
    // Comparing bytes instead of calling toupper keeps the locale out: "jpg" gives "JPG", while
    // digits and the bytes of non-ASCII letters stay as they are.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return badge;
}

int32_t clampPlaceholderSize(int32_t px) {
  return std::clamp(px, int32_t(32), int32_t(1024));
}

} // namespace pm::decode
