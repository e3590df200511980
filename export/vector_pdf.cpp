// SPDX-License-Identifier: GPL-3.0-or-later
// SVG to vector PDF through librsvg and cairo's PDF surface, and the copy of an Illustrator
// file's PDF.
#include "export/vector_pdf.h"

#include "decode/document_pages.h"
#include "export/export_files.h"
#include "foundation/fail.h"
#include "foundation/path.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>

namespace pm::exportsvc {

namespace {

// Lengths in physical units (mm, pt, in) resolve at this resolution, as the browser draws them.
constexpr double kSvgDpi = 90.0;
// What cairo rasterises of a drawing (filters, some blends) is drawn at this resolution.
constexpr double kFallbackDpi = 72.0;
// "%PDF-" must start within this many first bytes of an Illustrator file with PDF compatibility.
constexpr size_t kPdfMarkerWindow = 1024;
// Fewer bytes than this cannot be a PDF.
constexpr size_t kSmallestPdf = 8;

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

bool usableSide(double side) {
  return std::isfinite(side) && side >= 1;
}

// The document's own size in CSS pixels: its intrinsic size at 90 dpi (none when a side is
// relative), else its viewBox.
bool documentSize(RsvgHandle* handle, double& width, double& height) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && usableSide(width) &&
      usableSide(height))
    return true;
  gboolean hasWidth = false;
  gboolean hasHeight = false;
  gboolean hasViewBox = false;
  RsvgLength w{};
  RsvgLength h{};
  RsvgRectangle viewBox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  if (!hasViewBox || !usableSide(viewBox.width) || !usableSide(viewBox.height)) return false;
  width = viewBox.width;
  height = viewBox.height;
  return true;
}

// Draws the SVG bytes onto one PDF page of the document's size, into pdf.
bool renderSvgToPdf(const std::string& source, const std::string& bytes, std::string& pdf,
                    std::string* error) {
  const bool withResources = pm::decode::svgResourcesAllowed(source);
  std::lock_guard lock(pm::decode::svgRenderLock());
  // The file is the base, so references resolve beside it under librsvg's own rule for external
  // resources; without a base none load.
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr));
  GPtr<GFile> base(withResources ? g_file_new_for_path(source.c_str()) : nullptr);
  GError* loadError = nullptr;
  GPtr<RsvgHandle> handle(rsvg_handle_new_from_stream_sync(stream.get(), base.get(), RSVG_HANDLE_FLAGS_NONE,
                                                           nullptr, &loadError));
  if (loadError) g_error_free(loadError);
  if (!handle) return fail(error, "the file is not an SVG document librsvg can parse");
  rsvg_handle_set_dpi(handle.get(), kSvgDpi);

  double width = 0;
  double height = 0;
  if (!documentSize(handle.get(), width, height))
    return fail(error, "the SVG has no size of its own (no width / height, no viewBox)");

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_pdf_surface_create_for_stream(appendToString, &pdf, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return fail(error, "the PDF writer could not be created");
  cairo_surface_set_fallback_resolution(surface.get(), kFallbackDpi, kFallbackDpi);
  std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return fail(error, "the PDF page could not be created");

  const RsvgRectangle viewport{0, 0, width, height};
  GError* renderError = nullptr;
  const bool rendered = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &renderError);
  const std::string renderText = renderError && renderError->message ? renderError->message : "";
  if (renderError) g_error_free(renderError);
  if (!rendered)
    return fail(error, "the SVG could not be rendered" + (renderText.empty() ? "" : ": " + renderText));
  cairo_show_page(cr.get());
  cr.reset();
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) pdf.clear();
  return true;
}

} // namespace

bool canWriteVectorPdf(const std::string& path) {
  const std::string extension = pm::path::lowercaseExtension(path);
  return extension == "svg" || extension == "ai";
}

bool writeVectorPdf(const std::string& source, const std::string& destination, std::string* error) {
  const std::string extension = pm::path::lowercaseExtension(source);
  if (extension == "svg") return svgToPdf(source, destination, error);
  if (extension == "ai") return copyIllustratorPdf(source, destination, error);
  return fail(error, "Plovermark for Linux has no converter that writes this document as a vector PDF");
}

bool copyIllustratorPdf(const std::string& source, const std::string& destination, std::string* error) {
  std::string bytes;
  if (!readWholeFile(source, bytes, kIllustratorReadLimit))
    return fail(error, "the file cannot be read (or is larger than 2 GB)");
  const std::string_view head(bytes.data(), std::min(bytes.size(), kPdfMarkerWindow));
  if (head.find("%PDF-") == std::string_view::npos)
    return fail(error,
                "this Illustrator file was saved without PDF compatibility: Linux has no converter for it");
  return writeWholeFile(destination, bytes, error);
}

bool svgToPdf(const std::string& source, const std::string& destination, std::string* error) {
  std::string bytes;
  if (!readWholeFile(source, bytes, kSvgReadLimit) || bytes.empty())
    return fail(error, "the SVG file cannot be read");
  std::string pdf;
  if (!renderSvgToPdf(source, bytes, pdf, error)) return false;
  if (pdf.size() < kSmallestPdf) return fail(error, "the PDF writer wrote nothing");
  return writeWholeFile(destination, pdf, error);
}

} // namespace pm::exportsvc
