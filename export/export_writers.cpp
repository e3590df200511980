// SPDX-License-Identifier: GPL-3.0-or-later
// An export's writers over the image encoders, with the metadata carried into their bytes.
#include "export/export_writers.h"

#include "export/export_files.h"
#include "export/export_metadata.h"
#include "export/source_rendering.h"
#include "foundation/fail.h"
#include "foundation/imageio/image_encoder.h"

#include <optional>

#include <sys/stat.h>

namespace pm::exportsvc {

namespace {

using pm::fail;
using vxlib::imageio::EncodeFormat;
using vxlib::imageio::PixelFormat;

constexpr double kExportDpi = 72;

std::optional<EncodeFormat> encoderOf(FormatId id) {
  switch (id) {
  case FormatId::jpeg:
    return EncodeFormat::jpeg;
  case FormatId::png:
    return EncodeFormat::png;
  case FormatId::tiff:
    return EncodeFormat::tiff;
  case FormatId::heic:
    return EncodeFormat::heic;
  case FormatId::avif:
    return EncodeFormat::avif;
  case FormatId::jpeg2000:
    return EncodeFormat::jpeg2000;
  case FormatId::gif:
    return EncodeFormat::gif;
  case FormatId::bmp:
    return EncodeFormat::bmp;
  case FormatId::tga:
    return EncodeFormat::tga;
  case FormatId::psd:
    return EncodeFormat::psd;
  default:
    return std::nullopt;
  }
}

// The checks every encoder relies on; an empty text when the picture can be written.
std::string pictureProblem(const ExportPicture& picture, FormatId id) {
  const vxlib::imageio::Image& image = picture.image;
  if (image.format != PixelFormat::rgba8 && image.format != PixelFormat::rgba16)
    return "the pixels are not 8 or 16 bit RGBA";
  if (image.hasAlpha && image.premultiplied) return "the pixels are premultiplied";
  const uint64_t row =
      uint64_t(image.width > 0 ? image.width : 0) * vxlib::imageio::bytesPerPixel(image.format);
  if (image.width < 1 || image.height < 1 || image.rowBytes < row ||
      image.pixels.size() < image.rowBytes * uint64_t(image.height))
    return "empty image";
  if (image.format == PixelFormat::rgba16 && !holds16Bit(id))
    return "16-bit pixels for a format that holds 8";
  if (!picture.isSRGB && (picture.iccProfile.empty() || !carriesColorProfile(id)))
    return "the pixels are not sRGB and the file would carry no profile";
  return {};
}

// The encoded file, with the metadata carried in when metadataSource is given: false with the
// step failure; a metadata failure only fills metadataError and gives the file without it. file
// views the whole file: bytes, or the picture's own coded file (whose metadata writePicture
// carries in as it writes).
bool encodeFile(const ExportPicture& picture, FormatId id, EncodeFormat encoder, double quality,
                const std::string& metadataSource, std::string& bytes, std::string_view& file,
                std::string* error, std::string& metadataError) {
  vxlib::imageio::EncodeOptions options = encoderOptions(picture, id, quality);
  options.format = encoder;
  const ExportedFrame frame{picture.image.width, picture.image.height, picture.isSRGB};
  if (!picture.encoded.empty()) {
    file = picture.encoded;
    return true;
  }
  const bool avifWithMetadata = id == FormatId::avif && !metadataSource.empty();
  if (avifWithMetadata && !avifMetadata(metadataSource, frame, options.exif, options.xmp, &metadataError)) {
    options.exif.clear();
    options.xmp.clear();
  }
  std::string why;
  if (!vxlib::imageio::encode(vxlib::imageio::viewOf(picture.image), options, bytes, &why)) {
    if (options.exif.empty() && options.xmp.empty()) return fail(error, stepFailure("the encoder", why));
    // The metadata made the encoder fail: once more without it.
    metadataError = why;
    options.exif.clear();
    options.xmp.clear();
    if (!vxlib::imageio::encode(vxlib::imageio::viewOf(picture.image), options, bytes, &why))
      return fail(error, stepFailure("the encoder", why));
    file = bytes;
    return true;
  }
  // copyMetadata replaces the bytes only once the file with its metadata is whole.
  if (!metadataSource.empty() && id != FormatId::avif)
    copyMetadata(metadataSource, id, frame, bytes, &metadataError);
  file = bytes;
  return true;
}

} // namespace

bool encodeAhead(ExportPicture& picture, const ExportFormatRow& format, double quality) {
  const FormatId id = formatIdOf(format);
  if (!picture.encoded.empty() || id == FormatId::avif || !encoderOf(id) ||
      !pictureProblem(picture, id).empty())
    return false;
  const vxlib::imageio::EncodeOptions options = encoderOptions(picture, id, quality);
  std::string bytes;
  if (!vxlib::imageio::encode(vxlib::imageio::viewOf(picture.image), options, bytes, nullptr) ||
      bytes.empty())
    return false;
  picture.encoded = std::move(bytes);
  std::vector<uint8_t>().swap(picture.image.pixels);
  return true;
}

vxlib::imageio::EncodeOptions encoderOptions(const ExportPicture& picture, FormatId id, double quality) {
  vxlib::imageio::EncodeOptions options;
  if (const std::optional<EncodeFormat> encoder = encoderOf(id)) options.format = *encoder;
  options.quality = quality;
  options.orientation = 1;
  options.tiffCompression = 0;
  options.dpi = kExportDpi;
  if (carriesColorProfile(id)) options.iccProfile = picture.iccProfile;
  options.heifColorKind = picture.isSRGB ? 1 : 0;
  return options;
}

std::string stepFailure(std::string_view step, std::string_view message) {
  return std::string(step) + " failed (" + std::string(message) + ")";
}

bool fileHasContent(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size > 0;
}

bool writePicture(const ExportPicture& picture, const ExportFormatRow& format, double quality,
                  const std::string& metadataSource, const std::string& destination, std::string* error,
                  std::vector<std::string>* notes) {
  const FormatId id = formatIdOf(format);
  const bool metadataWanted = !metadataSource.empty() && wicWritesMetadata(id);
  if (!metadataSource.empty() && !wicWritesMetadata(id) && carriesMetadata(id))
    addNote(notes, format.name + ": this encoder cannot hold EXIF / IPTC / GPS — metadata not kept");

  const std::optional<EncodeFormat> encoder = encoderOf(id);
  if (!encoder) return fail(error, "this build has no encoder for this format");
  if (picture.encoded.empty())
    if (const std::string problem = pictureProblem(picture, id); !problem.empty())
      return fail(error, problem);

  std::string bytes, metadataError;
  std::string why;
  if (!picture.encoded.empty() && metadataWanted) {
    // The coded file with the metadata is written from Exiv2's own buffer; without the metadata
    // when it cannot take it.
    bool written = false, tried = false;
    const ExportedFrame frame{picture.image.width, picture.image.height, picture.isSRGB};
    if (copyMetadata(
            metadataSource, id, frame, picture.encoded,
            [&](std::string_view file) {
              tried = true;
              written = writeWholeFile(destination, file, &why, true);
            },
            &metadataError) &&
        tried) {
      if (!written) return fail(error, stepFailure("writing the file", why));
      if (!fileHasContent(destination)) return fail(error, "the encoder wrote nothing");
      return true;
    }
    if (metadataError.empty()) metadataError = "the file with its metadata could not be written";
  }
  std::string_view file;
  if (!encodeFile(picture, id, *encoder, quality, metadataWanted ? metadataSource : std::string(), bytes,
                  file, error, metadataError))
    return false;
  if (!metadataError.empty())
    addNote(notes, "the metadata could not be written (" + metadataError + "): the file has none");
  if (!writeWholeFile(destination, file, &why, true))
    return fail(error, stepFailure("writing the file", why));
  if (!fileHasContent(destination)) return fail(error, "the encoder wrote nothing");
  return true;
}

} // namespace pm::exportsvc
