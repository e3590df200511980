// SPDX-License-Identifier: GPL-3.0-or-later
// The document badge and the sentences of documents that cannot be drawn.
#include "browser/viewer/document_notices.h"

#include "browser/viewer/grid_thumbnails_canvas.h"
#include "decode/document_pages.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <algorithm>

namespace pm::decode {

std::string documentLabel(const std::string& path) {
  return documentBadgeText(path);
}

// Clamped while still 64 bits wide, so the narrowing cannot wrap: 5000000000 gives 1024, and zero
// or a negative size gives 32.
int32_t clampDocumentSize(int64_t px) {
  return int32_t(std::clamp<int64_t>(px, 32, 1024));
}

} // namespace pm::decode

namespace pm::browser {

// The image's side is the clamped one, so a request for 2000 comes back 1024 square and callers
// must not assume they got `side`. Null when the canvas could not be made.
std::shared_ptr<const vxlib::imageio::Image> drawDocumentBadge(const std::string& label, int64_t side) {
  const int32_t s = pm::decode::clampDocumentSize(side);
  DibCanvas canvas(s);
  if (!canvas.ok()) return nullptr;
  canvas.fill(colorRefFromRGB(0.16, 0.16, 0.18));
  const auto m = int32_t(nearestInteger(0.12 * s));
  // Every measure scales with s: at 256 the margin is 31, the pen 3, the dash 13 and the gap 9. At
  // 32 the pen would round 0.384 to 0, hence the floor of 1.
  const auto pen = int32_t(std::max<int64_t>(1, nearestInteger(0.012 * s)));
  const auto dash = int32_t(std::max<int64_t>(1, nearestInteger(0.05 * s)));
  const auto gap = int32_t(std::max<int64_t>(1, nearestInteger(0.035 * s)));
  canvas.dashedSquare(m, pen, dash, gap, colorRefFromRGB(0.45, 0.45, 0.5));
  // Counts bytes, not characters. At s = 256 a label of up to four bytes is 56 high, a longer one
  // 41.
  const double f = label.size() > 4 ? 0.16 : 0.22;
  const auto height = int32_t(std::max<int64_t>(1, nearestInteger(f * s)));
  canvas.centredText(label, "Arial", true, height, colorRefFromRGB(0.78, 0.78, 0.82), 0, 0, s, s);
  return canvas.image();
}

std::shared_ptr<const vxlib::imageio::Image> documentNoticeImage(const std::string& path, int64_t px) {
  return drawDocumentBadge(pm::decode::documentLabel(path), px);
}

namespace document_notices_detail {
std::function<bool(const std::string&)>& rendererProbe() {
  static auto* probe = new std::function<bool(const std::string&)>; // lives for the process
  return *probe;
}
} // namespace document_notices_detail

// An empty function brings back the default, pm::decode::hasDocumentRenderer. The probe is shared
// by the whole process and takes no lock.
void setDocumentRendererProbe(std::function<bool(const std::string& path)> probe) {
  document_notices_detail::rendererProbe() = std::move(probe);
}

// False for any other extension, without asking the probe.
bool isIdmlWithoutRenderer(const std::string& path) {
  if (pm::path::lowercaseExtension(path) != "idml") return false;
  const auto& probe = document_notices_detail::rendererProbe();
  return !(probe ? probe(path) : pm::decode::hasDocumentRenderer(path));
}

// Empty when the path is no vector document, or is one whose extension has no sentence below.
std::string documentNoticeText(const std::string& path) {
  if (!pm::filetypes::isVectorDocument(path)) return {};
  const std::string extension = pm::path::lowercaseExtension(path);
  const char* sentence = nullptr;
  if (extension == "idml")
    sentence = isIdmlWithoutRenderer(path)
                   ? "IDML pages are drawn by Orvelline: not available in Plovermark for Linux yet"
                   : "Orvelline could not draw this document";
  else if (extension == "eps" || extension == "ps")
    sentence = "PostScript without PDF content: no renderer for it";
  else if (extension == "ai")
    sentence = "Illustrator file without PDF content: no renderer for it";
  else if (extension == "pdf")
    sentence = "This PDF cannot be opened (damaged or password-protected)";
  else if (extension == "svg")
    sentence = "This SVG cannot be drawn";
  // A std::string must not be built from a null pointer, so the unmatched case is split off here.
  return sentence ? std::string(pm::l10n::tr(sentence)) : std::string();
}

} // namespace pm::browser
