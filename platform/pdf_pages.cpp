// SPDX-License-Identifier: GPL-3.0-or-later
// PDF page counts and page pictures through Poppler's GLib binding, drawn by cairo.
#include "platform/pdf_pages.h"

#include "foundation/input_file.h"
#include "platform/text_recognition.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pm::platform {

namespace pdf_pages_detail {

// Page counts above this are reported as this.
constexpr int kMaxPageCount = 1073741824;
// Largest rendered picture in bytes: a bound on what one preview may allocate.
constexpr uint64_t kMaxRenderedBytes = uint64_t(1) << 31;
// cairo's image surfaces are at most this wide and high.
constexpr int kMaxSurfaceSide = 32767;

void setPdfError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// An open document; released when the holder goes.
struct OpenPdf {
  PopplerDocument* document = nullptr;
  OpenPdf() = default;
  OpenPdf(const OpenPdf&) = delete;
  OpenPdf& operator=(const OpenPdf&) = delete;
  ~OpenPdf() {
    if (document) g_object_unref(document);
  }
};

bool openPdf(const std::string& path, OpenPdf& pdf, std::string& error) {
  std::string openError;
  InputFile file = InputFile::open(path, &openError);
  if (!file) {
    error = "the PDF could not be opened: " + openError;
    return false;
  }
  GError* failure = nullptr;
  // Poppler owns the descriptor from here on, whether or not it reads a document from it.
  pdf.document = poppler_document_new_from_fd(file.release(), nullptr, &failure);
  if (!pdf.document) {
    error = failure && failure->message ? winrtErrorText(failure->message, failure->code)
                                        : std::string("the PDF could not be opened");
    g_clear_error(&failure);
    return false;
  }
  g_clear_error(&failure);
  return true;
}

// The page drawn on white at width × height pixels, as rgba8 with alpha 255.
bool drawPage(PopplerPage* page, double pageWidth, double pageHeight, int width, int height,
              std::vector<uint8_t>& pixels) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, width / pageWidth, height / pageHeight);
  poppler_page_render(page, cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (drawn) {
    // cairo's ARGB32 is one native-endian word a pixel; on opaque white no pixel stays translucent.
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    pixels.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = data + size_t(stride) * size_t(y);
      uint8_t* to = pixels.data() + size_t(y) * size_t(width) * 4;
      for (int x = 0; x < width; ++x, from += 4, to += 4) {
        uint32_t argb = 0;
        std::memcpy(&argb, from, 4);
        to[0] = uint8_t(argb >> 16);
        to[1] = uint8_t(argb >> 8);
        to[2] = uint8_t(argb);
        to[3] = 255;
      }
    }
  }
  cairo_surface_destroy(surface);
  return drawn;
}

} // namespace pdf_pages_detail

bool pdfPageCount(const std::string& path, int32_t& count, std::string* error) {
  count = 0;
  pdf_pages_detail::OpenPdf pdf;
  std::string failure;
  if (!pdf_pages_detail::openPdf(path, pdf, failure)) {
    pdf_pages_detail::setPdfError(error, failure);
    return false;
  }
  const int pages = poppler_document_get_n_pages(pdf.document);
  if (pages <= 0) {
    pdf_pages_detail::setPdfError(error, "the PDF has no pages");
    return false;
  }
  count = std::min(pages, pdf_pages_detail::kMaxPageCount);
  return true;
}

bool renderPdfPage(const std::string& path, int32_t pageNumber, int32_t size, vxlib::imageio::Image& image,
                   std::string* error) {
  if (pageNumber < 1 || size < 1) {
    pdf_pages_detail::setPdfError(error, "the page number and the size must be at least 1");
    return false;
  }
  pdf_pages_detail::OpenPdf pdf;
  std::string failure;
  if (!pdf_pages_detail::openPdf(path, pdf, failure)) {
    pdf_pages_detail::setPdfError(error, failure);
    return false;
  }
  const int pages = std::max(0, poppler_document_get_n_pages(pdf.document));
  if (pages < pageNumber) {
    pdf_pages_detail::setPdfError(error, "the PDF has no page " + std::to_string(pageNumber) + " (it has " +
                                             std::to_string(pages) + ")");
    return false;
  }
  PopplerPage* page = poppler_document_get_page(pdf.document, pageNumber - 1);
  if (!page) {
    pdf_pages_detail::setPdfError(error, "the PDF could not be opened");
    return false;
  }
  // The size as shown: a page turned by its /Rotate entry reports its turned size.
  double pageWidth = 0;
  double pageHeight = 0;
  poppler_page_get_size(page, &pageWidth, &pageHeight);
  if (!(pageWidth >= 1) || !(pageHeight >= 1)) {
    g_object_unref(page);
    pdf_pages_detail::setPdfError(error, "the PDF page has no visible area");
    return false;
  }
  const double scale = size / std::max(pageWidth, pageHeight);
  const double scaledWidth = std::max(1.0, std::round(pageWidth * scale));
  const double scaledHeight = std::max(1.0, std::round(pageHeight * scale));
  std::vector<uint8_t> pixels;
  bool drawn = false;
  if (scaledWidth <= pdf_pages_detail::kMaxSurfaceSide && scaledHeight <= pdf_pages_detail::kMaxSurfaceSide &&
      scaledWidth * scaledHeight * 4 <= double(pdf_pages_detail::kMaxRenderedBytes))
    drawn =
        pdf_pages_detail::drawPage(page, pageWidth, pageHeight, int(scaledWidth), int(scaledHeight), pixels);
  g_object_unref(page);
  if (!drawn) {
    pdf_pages_detail::setPdfError(error, "the rendered page is empty");
    return false;
  }
  vxlib::imageio::Image result;
  result.width = int32_t(scaledWidth);
  result.height = int32_t(scaledHeight);
  result.format = vxlib::imageio::PixelFormat::rgba8;
  result.rowBytes = uint64_t(result.width) * 4;
  result.pixels = std::move(pixels);
  result.bitsPerComponent = 8;
  result.orientation = 1;
  result.sourceWidth = uint32_t(std::round(std::min(pageWidth, double(UINT32_MAX))));
  result.sourceHeight = uint32_t(std::round(std::min(pageHeight, double(UINT32_MAX))));
  image = std::move(result);
  return true;
}

} // namespace pm::platform
