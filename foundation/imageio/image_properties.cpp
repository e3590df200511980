// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of one frame: picks the container reader by kind, then fills the metadata record.
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/mapped_file.h"
#include "foundation/fail.h"

#include "foundation/imageio/heif_decoder.h"

#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/container_info.h"
#include "foundation/imageio/icc_profile.h"
#include "foundation/imageio/metadata_reader.h"
#include "foundation/imageio/type_identification.h"

#include "foundation/input_file.h"

#include <cstring>

namespace vxlib::imageio {

namespace {

using pm::model::ImageMetadataRecord;

// ICC profiles of this size or more are not kept (no real profile comes near it).
constexpr size_t kMaxIccProfileBytes = 67108864;

using pm::fail;

// Whether bytes hold a TIFF-like structure with a camera maker's own magic number (some RAW
// kinds replace the 42 of "II*\0" with their own).
std::optional<TiffBytes> rawTiffStructure(const uint8_t* bytes, size_t size) {
  if (size < 8) return std::nullopt;
  if (std::memcmp(bytes, "II", 2) == 0) return TiffBytes{bytes, size, true};
  if (std::memcmp(bytes, "MM", 2) == 0) return TiffBytes{bytes, size, false};
  return std::nullopt;
}

// The container reader of a kind; null for kinds read by no reader of this build.
using ContainerReader = void (*)(const uint8_t*, size_t, int32_t, ContainerInfo&);
ContainerReader readerFor(std::string_view kind) {
  if (kind == uti::jpeg) return readJpegContainer;
  if (kind == uti::png) return readPngContainer;
  if (kind == uti::tiff) return readTiffContainer;
  if (kind == uti::gif) return readGifContainer;
  if (kind == uti::bmp) return readBmpContainer;
  if (kind == uti::ico) return readIcoContainer;
  if (kind == uti::webp) return readWebpContainer;
  if (kind == uti::jpegXL) return readJxlContainer;
  return nullptr;
}

// Reads the container of `bytes`; false with the error text set when it cannot.
bool readContainer(std::string_view path, const uint8_t* bytes, size_t size, int32_t frameIndex,
                   std::string& typeIdentifier, ContainerInfo& info, std::string* error) {
  const std::string sniffed = sniffTypeIdentifier(bytes, std::min(size, kSniffHeadBytes));
  typeIdentifier = typeIdentifierForFile(path, sniffed);
  ContainerReader reader = readerFor(sniffed);
  try {
    if (reader) {
      reader(bytes, size, frameIndex, info);
    } else if (isRawKind(typeIdentifier) && isCr3File(bytes, size)) {
      readCr3Container(bytes, size, frameIndex, info);
    } else if (isRawKind(typeIdentifier) && isRafFile(bytes, size)) {
      readRafContainer(bytes, size, frameIndex, info);
    } else if (isRawKind(typeIdentifier) && rawTiffStructure(bytes, size)) {
      // A RAW kind with its maker's own TIFF magic: its directories still read as TIFF.
      const TiffBytes tiff = *rawTiffStructure(bytes, size);
      info.frameCount = 1;
      checkFrameIndex(frameIndex, 1);
      info.tiffFile = tiff;
      info.frameIfdOffset = u32At(tiff, 4);
      const auto entries = readIfdEntries(tiff, info.frameIfdOffset);
      const IfdEntry* w = findIfdEntry(entries, 256);
      const IfdEntry* h = findIfdEntry(entries, 257);
      info.width = w ? roundToInt32(ifdNumber(tiff, *w, 0)) : 0;
      info.height = h ? roundToInt32(ifdNumber(tiff, *h, 0)) : 0;
    } else {
      fail(error, sniffed.empty() && !isRawKind(typeIdentifier) ? kNotAnImageText : kNoDecoderText);
      return false;
    }
    if (isRawKind(typeIdentifier)) useFullSizeRawImage(info);
  } catch (const FrameIndexError& e) {
    fail(error, frameIndexErrorText(e.index, e.count));
    return false;
  } catch (const MalformedImage&) {
    fail(error, kDamagedText);
    return false;
  }
  return true;
}

} // namespace

bool readPropertiesOfBytes(std::string_view path, const uint8_t* bytes, size_t size,
                           ImageMetadataRecord& record, std::string* error, int32_t frameIndex) {
  if (bytes == nullptr || size == 0) {
    fail(error, kEmptyImageText);
    return false;
  }
  // HEIF-family files are read by libheif, which also decodes them.
  const std::string sniffed = sniffTypeIdentifier(bytes, std::min(size, kSniffHeadBytes));
  if (sniffed == uti::heic || sniffed == uti::heif || sniffed == uti::avif)
    return pm::heif::readProperties(bytes, size, record, error);
  std::string typeIdentifier;
  ContainerInfo info;
  if (!readContainer(path, bytes, size, frameIndex, typeIdentifier, info, error)) return false;
  if (info.width <= 0 || info.height <= 0) {
    fail(error, kNoSizeText);
    return false;
  }
  record = ImageMetadataRecord();
  record.typeIdentifier = std::move(typeIdentifier);
  record.readerName = "WIC";
  record.imageCount = info.frameCount;
  record.pixelWidth = info.width;
  record.pixelHeight = info.height;
  record.depth = info.depth;
  record.hasAlpha = info.hasAlpha;
  record.isFloat = info.isFloat;
  record.colorModel = info.colorModel;
  if (!info.icc.empty() && info.icc.size() < kMaxIccProfileBytes) record.iccProfile = info.icc;
  record.profileName = iccProfileDescription(record.iccProfile);
  record.colorSpaceCode = info.colorSpaceCode;
  if (info.dpiX && info.dpiY && *info.dpiX > 0 && *info.dpiY > 0) {
    record.dpiWidth = info.dpiX;
    record.dpiHeight = info.dpiY;
  }
  record.hasThumbnail = info.thumbnail.has_value();
  readMetadata(info, record.typeIdentifier, record);
  // The EXIF colour space names sRGB (1) or Adobe RGB (2) when the container named none; 65535
  // (uncalibrated) names nothing. An embedded profile still decides the colour where present.
  if (record.colorSpaceCode == 0 && record.exif.colorSpace == 1) record.colorSpaceCode = 1;
  if (record.colorSpaceCode == 0 && record.exif.colorSpace == 2) record.colorSpaceCode = 3;
  return true;
}

bool readPropertiesFromData(const uint8_t* bytes, size_t size, ImageMetadataRecord& record,
                            std::string* error, int32_t frameIndex) {
  return readPropertiesOfBytes({}, bytes, size, record, error, frameIndex);
}

bool readProperties(const std::string& path, ImageMetadataRecord& record, std::string* error,
                    int32_t frameIndex) {
  const MappedFile file(path);
  if (!file.opened()) {
    fail(error, file.failure() == pm::InputFileFailure::NotRegular ? kNotRegularText : kCannotOpenText);
    return false;
  }
  return readPropertiesOfBytes(path, file.data(), file.size(), record, error, frameIndex);
}

bool imageSize(const std::string& path, int32_t* width, int32_t* height, int32_t* orientation,
               std::string* error) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (orientation) *orientation = 1;
  ImageMetadataRecord record;
  if (!readProperties(path, record, error, 0)) return false;
  if (width) *width = record.pixelWidth;
  if (height) *height = record.pixelHeight;
  if (orientation) *orientation = record.orientation;
  return true;
}

std::optional<std::string_view> embeddedThumbnail(const uint8_t* bytes, size_t size, int32_t frameIndex) {
  if (bytes == nullptr || size == 0) return std::nullopt;
  std::string typeIdentifier;
  ContainerInfo info;
  if (!readContainer({}, bytes, size, frameIndex, typeIdentifier, info, nullptr) || !info.thumbnail)
    return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes) + info.thumbnail->offset,
                          info.thumbnail->length);
}

} // namespace vxlib::imageio
