// SPDX-License-Identifier: GPL-3.0-or-later
// An export's writers over the image encoders, with the metadata carried into their bytes (into a
// TIFF's own directories as it is coded).
#include "export/export_writers.h"

#include "export/export_files.h"
#include "export/export_metadata.h"
#include "export/source_rendering.h"
#include "foundation/fail.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/jpeg_transcode.h"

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

// A TIFF's options with the photo's metadata in (when metadataSource is given), or without it and
// why in metadataError.
vxlib::imageio::EncodeOptions tiffOptions(const ExportPicture& picture, double quality,
                                          const std::string& metadataSource, std::string& metadataError) {
  vxlib::imageio::EncodeOptions options = encoderOptions(picture, FormatId::tiff, quality);
  const ExportedFrame frame{picture.image.width, picture.image.height, picture.isSRGB};
  if (!metadataSource.empty() && !tiffMetadata(metadataSource, frame, options.exif, &metadataError))
    options.exif.clear();
  return options;
}

// A TIFF of the picture not coded yet (its pixels, or its JPEG re-coded as it decodes) coded into
// the sink.
bool codeTiff(const ExportPicture& picture, const vxlib::imageio::EncodeOptions& options,
              vxlib::imageio::EncodeSink& sink, std::string* why) {
  if (!picture.recodedJpeg.empty())
    return vxlib::imageio::transcodeJpeg(picture.recodedJpeg.data(), picture.recodedJpeg.size(), options,
                                         sink, why);
  return vxlib::imageio::encode(vxlib::imageio::viewOf(picture.image), options, sink, why);
}

// A TIFF coded by attempt with the metadata in options, and once more without it when the coder
// failed with it (its reason, in why, then in metadataError); the last result.
template <class Attempt>
CodedWrite withMetadataOrWithout(vxlib::imageio::EncodeOptions& options, std::string& why,
                                 std::string& metadataError, const Attempt& attempt) {
  CodedWrite result = attempt();
  if (result == CodedWrite::coderFailed && !options.exif.empty()) {
    metadataError = why;
    options.exif.clear();
    result = attempt();
  }
  return result;
}

// A TIFF not coded yet written as it is coded, its metadata in its own directories: the file is
// never held whole, and there is no second copy of it to carry the metadata in.
bool writeTiffAsCoded(const ExportPicture& picture, double quality, const std::string& metadataSource,
                      const std::string& destination, std::string* error, std::vector<std::string>* notes) {
  std::string metadataError, why;
  vxlib::imageio::EncodeOptions options = tiffOptions(picture, quality, metadataSource, metadataError);
  const CodedWrite result = withMetadataOrWithout(options, why, metadataError, [&] {
    return writeFileAsCoded(
        destination,
        [&](vxlib::imageio::EncodeSink& sink, std::string* reason) {
          return codeTiff(picture, options, sink, reason);
        },
        &why, true);
  });
  if (result == CodedWrite::fileFailed) return fail(error, stepFailure("writing the file", why));
  if (result == CodedWrite::coderFailed) return fail(error, stepFailure("the encoder", why));
  if (!metadataError.empty())
    addNote(notes, "the metadata could not be written (" + metadataError + "): the file has none");
  if (!fileHasContent(destination)) return fail(error, "the encoder wrote nothing");
  return true;
}

} // namespace

bool encodeAhead(ExportPicture& picture, const ExportFormatRow& format, double quality,
                 const std::string& metadataSource) {
  const FormatId id = formatIdOf(format);
  if (!picture.encoded.empty() || id == FormatId::avif || !encoderOf(id)) return false;
  if (!picture.recodedJpeg.empty() ? id != FormatId::tiff : !pictureProblem(picture, id).empty())
    return false;
  std::string bytes;
  if (id == FormatId::tiff) {
    // Its metadata goes in as it is coded, as when it is written in place.
    const std::string source = wicWritesMetadata(id) ? metadataSource : std::string();
    std::string metadataError, why;
    vxlib::imageio::EncodeOptions options = tiffOptions(picture, quality, source, metadataError);
    const CodedWrite result = withMetadataOrWithout(options, why, metadataError, [&] {
      vxlib::imageio::StringSink sink(bytes);
      return codeTiff(picture, options, sink, &why) ? CodedWrite::written : CodedWrite::coderFailed;
    });
    if (result != CodedWrite::written || bytes.empty()) return false;
    picture.metadataCarried = !source.empty();
    picture.metadataError = metadataError;
  } else {
    const vxlib::imageio::EncodeOptions options = encoderOptions(picture, id, quality);
    if (!vxlib::imageio::encode(vxlib::imageio::viewOf(picture.image), options, bytes, nullptr) ||
        bytes.empty())
      return false;
  }
  picture.encoded = std::move(bytes);
  std::vector<uint8_t>().swap(picture.image.pixels);
  std::vector<uint8_t>().swap(picture.recodedJpeg);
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
  if (!picture.recodedJpeg.empty() && id != FormatId::tiff)
    return fail(error, "only a TIFF is written from the JPEG as it decodes");
  if (picture.encoded.empty() && picture.recodedJpeg.empty())
    if (const std::string problem = pictureProblem(picture, id); !problem.empty())
      return fail(error, problem);
  if (id == FormatId::tiff && picture.encoded.empty())
    return writeTiffAsCoded(picture, quality, metadataWanted ? metadataSource : std::string(), destination,
                            error, notes);

  std::string bytes, metadataError;
  std::string why;
  if (!picture.encoded.empty() && metadataWanted && picture.metadataCarried) {
    if (!picture.metadataError.empty())
      addNote(notes, "the metadata could not be written (" + picture.metadataError + "): the file has none");
    if (!writeWholeFile(destination, picture.encoded, &why, true))
      return fail(error, stepFailure("writing the file", why));
    if (!fileHasContent(destination)) return fail(error, "the encoder wrote nothing");
    return true;
  }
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
