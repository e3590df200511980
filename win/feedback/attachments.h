// SPDX-License-Identifier: GPL-3.0-or-later
// Turning files into attachments of a feedback message: reading a file and deciding whether it
// can be sent as it is, converting pictures to PNG within a byte limit, packing any other file
// into a ZIP archive, the media types the service accepts, the check of a whole list before it
// is sent, and the text of a byte count.
//
// Every function works on values and may run on any thread; nothing keeps state between calls.
#pragma once

#include "win/feedback/report.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxlib::imageio {
struct Image;
}

namespace pm::feedback {

// A picture or a packed file.
inline constexpr uint64_t kPictureLimit = 5242880;
// A video sent as it is.
inline constexpr uint64_t kDirectVideoLimit = 8388608;
// A video when the list is checked.
inline constexpr uint64_t kVideoLimit = 20971520;
// The Base64 size of all attachments of one message: the service accepts no more.
inline constexpr uint64_t kMessageLimit = 104857600;
inline constexpr int kMaxAttachments = 6;

// 1: sent as it is (attachment filled); 0: not directly (the caller may convert or pack it);
// -1: refused with an error text. The file's bytes go to content when given. A file larger than
// the per-message limit is refused before it is read.
int loadAttachmentFile(const std::string& path, Attachment* attachment, std::string* content = nullptr,
                       std::string* error = nullptr);
// A PNG of at most limit bytes: the picture at full size, then at half, a quarter, an eighth and
// a sixteenth of each side (never below 1), the first that fits. False with the error text (and
// an empty png) otherwise.
bool fileToPng(const std::string& path, uint64_t limit, std::string* png, std::string* error);
// The sizes fileToPng tries for a picture of width × height, in order.
std::vector<std::pair<int, int>> pngTrySizes(int width, int height);
// The picture as PNG; false when nothing could be written, or (limit above 0) when the PNG would
// be larger than limit bytes (found out without finishing it).
bool encodePng(const vxlib::imageio::Image& image, std::string* png, uint64_t limit = 0);
// Packs one file into a ZIP archive sent as "image/png" under the name + ".zip"; false with the
// error text when it cannot be packed or the archive is over the picture limit.
bool zipAttachment(const std::string& name, std::string_view bytes, Attachment* attachment,
                   std::string* note = nullptr, std::string* error = nullptr);
bool validateAttachments(const std::vector<Attachment>& attachments, std::string* error = nullptr);
// "999 bytes", "1 KB", "5.2 MB", "21 MB", "1.00 GB" (decimal units).
std::string sizeText(uint64_t n);
std::string imageMimeForExtension(std::string_view ext);
std::string videoMimeForExtension(std::string_view ext);
bool isConvertibleImageExtension(std::string_view ext);
bool isAllowedMime(std::string_view mime);
// The text after the last "." of the file name, ASCII letters lower-cased; empty without one.
std::string extensionOf(std::string_view path);
// The text after the last "/" (the whole path when there is none).
std::string fileNameOf(std::string_view path);

} // namespace pm::feedback
