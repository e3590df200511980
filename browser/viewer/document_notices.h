// SPDX-License-Identifier: GPL-3.0-or-later
// Notices for documents the program cannot draw (SVG, PDF, Illustrator, EPS, PostScript, IDML):
// the badge image with the file's extension that the viewer shows in place of the picture, and
// the sentence that says why. The grid's document placeholder is the same badge.
//
// No state: every call draws anew; safe on any thread.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pm::decode {

// The extension upper-cased (ASCII), "?" when the path has none.
std::string documentLabel(const std::string& path);
// px clamped to 32..1024.
int32_t clampDocumentSize(int64_t px);

} // namespace pm::decode

namespace pm::browser {

// The badge of a side (clamped to 32..1024) with a label: a dark square, a dashed frame inset
// by 12 % of the side and the label in bold, centred. Null when the canvas cannot be made.
std::shared_ptr<const vxlib::imageio::Image> drawDocumentBadge(const std::string& label, int64_t side);

// The badge of a file's extension at the requested size; null when the canvas cannot be made.
std::shared_ptr<const vxlib::imageio::Image> documentNoticeImage(const std::string& path, int64_t px);

// Why the document cannot be shown (translated); empty for a file that is not a vector or page
// document.
std::string documentNoticeText(const std::string& path);

// An IDML file that no installed page renderer accepts.
bool isIdmlWithoutRenderer(const std::string& path);
// Replaces the page-renderer test that isIdmlWithoutRenderer asks (empty: the decoders' own).
// Set before use; not synchronised.
void setDocumentRendererProbe(std::function<bool(const std::string& path)> probe);

} // namespace pm::browser
