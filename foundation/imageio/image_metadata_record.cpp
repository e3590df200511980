// SPDX-License-Identifier: GPL-3.0-or-later
// Emptiness of the metadata blocks, moves that leave the source's texts empty, and the merge.
#include "foundation/imageio/image_metadata_record.h"

#include <utility>

namespace pm::model {

bool TiffBlock::empty() const {
  return make.empty() && model.empty() && software.empty() && dateTime.empty() && artist.empty() &&
         copyright.empty() && imageDescription.empty() && !orientation && !compression && !xResolution &&
         !yResolution && !resolutionUnit;
}

bool ExifBlock::empty() const {
  return dateTimeOriginal.empty() && dateTimeDigitized.empty() && subsecTimeOriginal.empty() &&
         offsetTimeOriginal.empty() && !exposureTime && !fNumber && !apertureValue && !shutterSpeedValue &&
         !exposureBiasValue && !focalLength && !maxApertureValue && !brightnessValue &&
         isoSpeedRatings.empty() && !exposureProgram && !meteringMode && !flash && !focalLenIn35mmFilm &&
         !whiteBalance && !exposureMode && !colorSpace && !pixelXDimension && !pixelYDimension &&
         subjectArea.empty() && lensModel.empty() && lensMake.empty() && lensSerialNumber.empty() &&
         bodySerialNumber.empty() && cameraOwnerName.empty() && userComment.empty() &&
         lensSpecification.empty();
}

bool ExifAuxBlock::empty() const {
  return lensModel.empty() && serialNumber.empty() && lensInfo.empty() && !lensID;
}

bool GpsBlock::empty() const {
  return gpsVersion.empty() && !latitude && !longitude && !altitude && !imgDirection && !speed &&
         latitudeRef.empty() && longitudeRef.empty() && imgDirectionRef.empty() && speedRef.empty() &&
         dateStamp.empty() && timeStamp.empty() && !altitudeRef;
}

namespace {

// A moved-from std::string is only "valid but unspecified"; the record promises empty texts and
// lists, so they are cleared explicitly. Numbers, optionals and flags keep their values.
void clearTextsAndLists(ImageMetadataRecord& r) {
  for (std::string* s : {&r.typeIdentifier,
                         &r.colorModel,
                         &r.profileName,
                         &r.iccProfile,
                         &r.readerName,
                         &r.tiff.make,
                         &r.tiff.model,
                         &r.tiff.software,
                         &r.tiff.dateTime,
                         &r.tiff.artist,
                         &r.tiff.copyright,
                         &r.tiff.imageDescription,
                         &r.exif.dateTimeOriginal,
                         &r.exif.dateTimeDigitized,
                         &r.exif.subsecTimeOriginal,
                         &r.exif.offsetTimeOriginal,
                         &r.exif.lensModel,
                         &r.exif.lensMake,
                         &r.exif.lensSerialNumber,
                         &r.exif.bodySerialNumber,
                         &r.exif.cameraOwnerName,
                         &r.exif.userComment,
                         &r.exifAux.lensModel,
                         &r.exifAux.serialNumber,
                         &r.gps.latitudeRef,
                         &r.gps.longitudeRef,
                         &r.gps.imgDirectionRef,
                         &r.gps.speedRef,
                         &r.gps.dateStamp,
                         &r.gps.timeStamp})
    s->clear();
  r.exif.isoSpeedRatings.clear();
  r.exif.subjectArea.clear();
  r.exif.lensSpecification.clear();
  r.exifAux.lensInfo.clear();
  r.gps.gpsVersion.clear();
}

template <typename T> void takeWhenEmpty(T& mine, const T& theirs) {
  if (mine.empty()) mine = theirs;
}

} // namespace

ImageMetadataRecord::ImageMetadataRecord(ImageMetadataRecord&& other) noexcept
    : typeIdentifier(std::move(other.typeIdentifier)), imageCount(other.imageCount),
      pixelWidth(other.pixelWidth), pixelHeight(other.pixelHeight), orientation(other.orientation),
      depth(other.depth), hasAlpha(other.hasAlpha), isFloat(other.isFloat),
      colorModel(std::move(other.colorModel)), profileName(std::move(other.profileName)),
      iccProfile(std::move(other.iccProfile)), colorSpaceCode(other.colorSpaceCode), dpiWidth(other.dpiWidth),
      dpiHeight(other.dpiHeight), hasThumbnail(other.hasThumbnail), tiff(std::move(other.tiff)),
      exif(std::move(other.exif)), exifAux(std::move(other.exifAux)), gps(std::move(other.gps)),
      readerName(std::move(other.readerName)) {
  clearTextsAndLists(other);
}

ImageMetadataRecord& ImageMetadataRecord::operator=(ImageMetadataRecord&& other) noexcept {
  if (this == &other) return *this;
  typeIdentifier = std::move(other.typeIdentifier);
  imageCount = other.imageCount;
  pixelWidth = other.pixelWidth;
  pixelHeight = other.pixelHeight;
  orientation = other.orientation;
  depth = other.depth;
  hasAlpha = other.hasAlpha;
  isFloat = other.isFloat;
  colorModel = std::move(other.colorModel);
  profileName = std::move(other.profileName);
  iccProfile = std::move(other.iccProfile);
  colorSpaceCode = other.colorSpaceCode;
  dpiWidth = other.dpiWidth;
  dpiHeight = other.dpiHeight;
  hasThumbnail = other.hasThumbnail;
  tiff = std::move(other.tiff);
  exif = std::move(other.exif);
  exifAux = std::move(other.exifAux);
  gps = std::move(other.gps);
  readerName = std::move(other.readerName);
  clearTextsAndLists(other);
  return *this;
}

void ImageMetadataRecord::fillMissingFrom(const ImageMetadataRecord& other) {
  if (this == &other) return;
  if (pixelWidth <= 0 || pixelHeight <= 0) {
    pixelWidth = other.pixelWidth;
    pixelHeight = other.pixelHeight;
  }
  if (!tiff.orientation && other.tiff.orientation) {
    tiff.orientation = other.tiff.orientation;
    orientation = other.orientation;
  }
  if (depth == 0) depth = other.depth;
  takeWhenEmpty(tiff.make, other.tiff.make);
  takeWhenEmpty(tiff.model, other.tiff.model);
  takeWhenEmpty(tiff.software, other.tiff.software);
  takeWhenEmpty(tiff.dateTime, other.tiff.dateTime);
  takeWhenEmpty(exif.dateTimeOriginal, other.exif.dateTimeOriginal);
  takeWhenEmpty(exif.dateTimeDigitized, other.exif.dateTimeDigitized);
  for (auto field :
       {&ExifBlock::exposureTime, &ExifBlock::fNumber, &ExifBlock::apertureValue, &ExifBlock::focalLength})
    if (!(exif.*field)) exif.*field = other.exif.*field;
  for (auto field : {&ExifBlock::flash, &ExifBlock::focalLenIn35mmFilm, &ExifBlock::pixelXDimension,
                     &ExifBlock::pixelYDimension})
    if (!(exif.*field)) exif.*field = other.exif.*field;
  takeWhenEmpty(exif.isoSpeedRatings, other.exif.isoSpeedRatings);
  takeWhenEmpty(exif.lensSpecification, other.exif.lensSpecification);
  takeWhenEmpty(exif.lensModel, other.exif.lensModel);
  takeWhenEmpty(exif.lensMake, other.exif.lensMake);
  takeWhenEmpty(exif.bodySerialNumber, other.exif.bodySerialNumber);
  if (gpsIsEmpty()) gps = other.gps;
}

} // namespace pm::model
