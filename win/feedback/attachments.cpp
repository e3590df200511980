// SPDX-License-Identifier: GPL-3.0-or-later
// Attachments: loading, PNG conversion, packing, the media tables, the list check, byte texts.
#include "win/feedback/attachments.h"

#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/input_file.h"
#include "foundation/zip_archive.h"
#include "win/shell/l10n.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pm::feedback {

namespace {

// Decides from a file's extension and size how it can travel in a message, then produces the bytes
// for it. loadAttachmentFile sorts a file into sent as it is, refused, or left to the caller, who
// can turn to fileToPng for a picture or zipAttachment for another file. validateAttachments
// judges the finished list by media type and size alone, without knowing how an entry was made.
// The media tables compare extensions in lower case, so a path goes through extensionOf first.
// Failure shows in the return value; the error text is written only where the caller gave a place
// for it.
constexpr int kPngTries = 5; // full size, then each side halved up to four times

// Changes only A to Z and ignores the locale, so the bytes of UTF-8 letters pass through
// untouched.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Serves two cases: a single file too large to load, where size is its raw size, and a whole list,
// where size is the Base64 total.
std::string overMessageLimitText(uint64_t size) {
  return pm::l10n::format("the attachments together are %s, over the %s the server accepts per message",
                          sizeText(size).c_str(), sizeText(kMessageLimit).c_str());
}

} // namespace

std::string sizeText(uint64_t n) {
  char text[64];
  if (n < 1000) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(n));
  } else if (n < 1000000) {
    std::snprintf(text, sizeof text, "%.0f KB", double(n) / 1000.0);
  } else if (n < 1000000000) {
    std::snprintf(text, sizeof text, "%.1f MB", double(n) / 1000000.0);
    std::string s = text;
    // Drops a zero decimal: 20971520 prints as "21.0 MB" and becomes "21 MB", while 5242880 stays
    // "5.2 MB".
    if (s.size() > 5 && s.compare(s.size() - 5, 5, ".0 MB") == 0) s.erase(s.size() - 5, 2);
    return s;
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", double(n) / 1000000000.0);
  }
  return text;
}

// The comparison is exact: ext must be lower case and without its dot, as extensionOf returns it.
// An empty result means the extension is not in the table.
std::string imageMimeForExtension(std::string_view ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  return {};
}

std::string videoMimeForExtension(std::string_view ext) {
  static constexpr std::pair<const char*, const char*> kVideos[] = {
      {"mp4", "video/mp4"},      {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
      {"webm", "video/webm"},    {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
      {"wmv", "video/x-ms-wmv"}, {"mpg", "video/mpeg"},       {"mpeg", "video/mpeg"},
      {"3gp", "video/3gpp"},     {"ogv", "video/ogg"},        {"flv", "video/x-flv"},
  };
  for (const auto& [e, mime] : kVideos)
    if (ext == e) return mime;
  return {};
}

// None of these extensions is in the two media tables, so loadAttachmentFile answers 0 for such a
// file once it has been read.
bool isConvertibleImageExtension(std::string_view ext) {
  static constexpr const char* kConvertible[] = {"tiff", "tif", "heic", "heif", "bmp",
                                                 "ico",  "jp2", "jpe",  "pict"};
  return std::any_of(std::begin(kConvertible), std::end(kConvertible),
                     [&](const char* e) { return ext == e; });
}

bool isAllowedMime(std::string_view mime) {
  const std::string m = lowerAscii(mime);
  if (m.empty()) return false;
  // One extension stands for each distinct media type, so jpeg, m4v and mpeg are not repeated. A
  // new type in the tables is accepted only once an extension for it is listed here too.
  for (const char* e : {"png", "jpg", "gif", "webp", "svg"})
    if (imageMimeForExtension(e) == m) return true;
  for (const char* e : {"mp4", "mov", "webm", "mkv", "avi", "wmv", "mpg", "3gp", "ogv", "flv"})
    if (videoMimeForExtension(e) == m) return true;
  return false;
}

std::string extensionOf(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "a.b/readme" has no extension.
  if (slash != std::string_view::npos && dot < slash) return {};
  return lowerAscii(path.substr(dot + 1));
}

std::string fileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The order of the tests matters: an unreadable, oversized or empty file is refused first, then
// videos are settled, then pictures, and the rest falls through to 0. error is written only on -1,
// while content receives the bytes on both 0 and 1.
int loadAttachmentFile(const std::string& path, Attachment* attachment, std::string* content,
                       std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return -1;
  };
  // Bounded before anything is read: a dropped file of many gigabytes is refused by its size.
  std::string bytes;
  InputFileFailure failure = InputFileFailure::None;
  if (!pm::readInputFile(path, bytes, nullptr, kMessageLimit, &failure)) {
    if (failure == InputFileFailure::TooLarge) {
      struct stat st {};
      // The size for the message comes from the file system, as the read was refused; if that
      // fails too, one byte past the limit stands in for it.
      const uint64_t size = ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : kMessageLimit + 1;
      return fail(overMessageLimitText(size));
    }
    return fail(pm::l10n::tr(std::string("could not be read")));
  }
  // An empty file can be read but gives nothing to send, so it gets the same text as an unreadable
  // one.
  if (bytes.empty()) return fail(pm::l10n::tr(std::string("could not be read")));
  const std::string ext = extensionOf(path);
  auto sendAsIs = [&](std::string mime) {
    if (attachment) {
      attachment->name = fileNameOf(path);
      attachment->mime = std::move(mime);
      // Copied, not moved, because content may still take the same bytes on the next step.
      attachment->data = bytes;
    }
    if (content) *content = std::move(bytes);
    return 1;
  };
  const std::string video = videoMimeForExtension(ext);
  if (!video.empty()) {
    // A small mov or a 10 MB mp4 fails this test and returns 0 with its bytes in content, although
    // validateAttachments would accept the type and size of both.
    if (bytes.size() <= kDirectVideoLimit && (ext == "mp4" || ext == "m4v" || ext == "webm"))
      return sendAsIs(video);
    if (content) *content = std::move(bytes);
    return 0;
  }
  const std::string mime = imageMimeForExtension(ext);
  if (!mime.empty() && bytes.size() <= kPictureLimit) return sendAsIs(mime);
  // An oversized PNG, JPEG, GIF or WebP goes on to 0, so the caller can try a smaller PNG; an SVG
  // over the limit ends here.
  if (!mime.empty() && ext == "svg")
    return fail(pm::l10n::format("SVG is %s, over the %s per-file limit", sizeText(bytes.size()).c_str(),
                                 sizeText(kPictureLimit).c_str()));
  if (content) *content = std::move(bytes);
  return 0;
}

// Leaves *png untouched on failure, so a caller that needs it empty has to clear it, as fileToPng
// does.
bool encodePng(const vxlib::imageio::Image& image, std::string* png, uint64_t limit) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) return false;
  vxlib::imageio::EncodeOptions options;
  options.format = vxlib::imageio::EncodeFormat::png;
  options.maxBytes = limit;
  std::string bytes;
  if (!vxlib::imageio::encode(vxlib::imageio::viewOf(image), options, bytes) || bytes.empty()) return false;
  *png = std::move(bytes);
  return true;
}

std::vector<std::pair<int, int>> pngTrySizes(int width, int height) {
  std::vector<std::pair<int, int>> sizes;
  // The shift halves and rounds down, and max keeps a thin side at 1: 3000 × 10 gives 3000 × 10,
  // 1500 × 5, 750 × 2, 375 × 1 and 187 × 1.
  for (int i = 0; i < kPngTries; ++i) sizes.emplace_back(std::max(1, width >> i), std::max(1, height >> i));
  return sizes;
}

bool fileToPng(const std::string& path, uint64_t limit, std::string* png, std::string* error) {
  png->clear();
  auto fail = [&](const char* text) {
    png->clear();
    if (error) *error = text;
    return false;
  };
  vxlib::imageio::DecodeOptions options;
  // The sizes to try are taken from the picture decoded with this option, and each reduced decode
  // copies it, so width and height mean the same sides in every try.
  options.applyOrientation = true;
  vxlib::imageio::Image full;
  if (!vxlib::imageio::decodeFile(path, options, full, nullptr))
    return fail("is not an image Plovermark can open");
  if (full.width <= 0 || full.height <= 0) return fail("has no readable image");
  const std::vector<std::pair<int, int>> sizes = pngTrySizes(full.width, full.height);
  for (int i = 0; i < int(sizes.size()); ++i) {
    vxlib::imageio::Image scaled;
    const vxlib::imageio::Image* source = &full;
    // The first try encodes the picture already decoded; the later ones decode the file again at a
    // smaller size.
    if (i > 0) {
      const auto [w, h] = sizes[size_t(i)];
      // The decoder shrinks while it reads (a JPEG by its DCT scaling); the exact size follows.
      vxlib::imageio::DecodeOptions reduced = options;
      reduced.maxPixelSize = std::max(w, h);
      vxlib::imageio::Image decoded;
      if (!vxlib::imageio::decodeFile(path, reduced, decoded, nullptr)) continue;
      // Resizing is skipped when the decoder already hit the exact size. A try that fails to
      // decode or resize gives way to the next smaller one.
      if (decoded.width == w && decoded.height == h)
        scaled = std::move(decoded);
      else if (!vxlib::imageio::resize(decoded, w, h, scaled))
        continue;
      // From here the encoder reads scaled, not full, which is why full can be emptied below;
      // later tries need only the sizes list.
      source = &scaled;
      if (i == 1) full = {}; // the full-size pixels are no longer needed
    }
    std::string bytes;
    // A try stops encoding as soon as its PNG is sure to be over the limit.
    if (encodePng(*source, &bytes, limit) && bytes.size() <= limit) {
      *png = std::move(bytes);
      return true;
    }
  }
  // Reached when each size was too large or could not be decoded, resized or encoded.
  return fail("could not be converted to a PNG small enough to send");
}

bool zipAttachment(const std::string& name, std::string_view bytes, Attachment* attachment, std::string* note,
                   std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  pm::zip::Writer writer;
  if (!writer.addFile(name, bytes)) return fail(pm::l10n::tr(std::string("could not be zipped")));
  std::optional<std::string> archive = writer.finish();
  if (!archive || archive->empty()) return fail(pm::l10n::tr(std::string("could not be zipped")));
  // The archive's size counts, not the file's: a 30 MB text that packs to 2 MB passes.
  if (archive->size() > kPictureLimit)
    return fail(pm::l10n::format("zipped it is %s (from %s), over the %s per-attachment limit \xE2\x80\x94 "
                                 "zip it yourself and send it "
                                 "another way",
                                 sizeText(archive->size()).c_str(), sizeText(bytes.size()).c_str(),
                                 sizeText(kPictureLimit).c_str()));
  // Has to come before the archive is moved into the attachment, since the note reads its size.
  if (note)
    *note = pm::l10n::format("original sent zipped as \xE2\x80\x9C%s.zip\xE2\x80\x9D (%s)", name.c_str(),
                             sizeText(archive->size()).c_str());
  if (attachment) {
    attachment->name = name + ".zip";
    // With this type validateAttachments holds the archive to the picture limit, the same one
    // tested above.
    attachment->mime = "image/png"; // the service takes archives under this type
    attachment->data = std::move(*archive);
  }
  return true;
}

bool validateAttachments(const std::vector<Attachment>& attachments, std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (attachments.size() > size_t(kMaxAttachments))
    return fail(pm::l10n::plural("Up to %d screenshots per report \xE2\x80\x94 nothing was added.",
                                 "Up to %d screenshots per report \xE2\x80\x94 nothing was added.",
                                 kMaxAttachments));
  uint64_t total = 0;
  for (const Attachment& a : attachments) {
    const std::string mime = lowerAscii(a.mime);
    // Searching at position 0 only makes this a prefix test, and the lowered copy lets "Video/MP4"
    // count as a video.
    const bool video = mime.rfind("video/", 0) == 0;
    const uint64_t limit = video ? kVideoLimit : kPictureLimit;
    if (!isAllowedMime(mime) || a.data.size() > limit)
      return fail(pm::l10n::tr(std::string(video ? "attachment rejected: unsupported type or over 20 MB"
                                                 : "attachment rejected: unsupported type or over 5 MB")));
    // The Base64 size: each started group of 3 bytes becomes 4 characters, plus a flat 128 per
    // attachment. A picture of 5242880 bytes counts as 6990636.
    total += (uint64_t(a.data.size()) + 2) / 3 * 4 + 128;
  }
  // Entries that pass one by one can still fail together: four videos of 20971520 bytes count as
  // 111848624, over the limit, though their raw bytes would fit.
  if (total > kMessageLimit) return fail(overMessageLimitText(total));
  return true;
}

} // namespace pm::feedback
