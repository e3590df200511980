// SPDX-License-Identifier: GPL-3.0-or-later
// What the program knows about a picture without its pixels: kind, size, colour and EXIF facts.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pm::model {

// IFD0 facts. Texts are UTF-8 (or the file's bytes unchanged); empty means absent.
struct TiffBlock {
  std::string make;
  std::string model;
  std::string software;
  std::string dateTime;
  std::string artist;
  std::string copyright;
  std::string imageDescription;
  std::optional<int32_t> orientation; // the tag as stored, possibly outside 1..8
  std::optional<int32_t> compression;
  std::optional<double> xResolution;
  std::optional<double> yResolution;
  std::optional<int32_t> resolutionUnit;

  bool empty() const;
};

// EXIF sub-IFD facts.
struct ExifBlock {
  std::string dateTimeOriginal;
  std::string dateTimeDigitized;
  std::string subsecTimeOriginal;
  std::string offsetTimeOriginal;
  std::optional<double> exposureTime; // seconds
  std::optional<double> fNumber;
  std::optional<double> apertureValue;
  std::optional<double> shutterSpeedValue;
  std::optional<double> exposureBiasValue;
  std::optional<double> focalLength; // millimetres
  std::optional<double> maxApertureValue;
  std::optional<double> brightnessValue;
  std::vector<int32_t> isoSpeedRatings;
  std::optional<int32_t> exposureProgram;
  std::optional<int32_t> meteringMode;
  std::optional<int32_t> flash;
  std::optional<int32_t> focalLenIn35mmFilm;
  std::optional<int32_t> whiteBalance;
  std::optional<int32_t> exposureMode;
  std::optional<int32_t> colorSpace;
  std::optional<int32_t> pixelXDimension;
  std::optional<int32_t> pixelYDimension;
  std::vector<int32_t> subjectArea;
  std::string lensModel;
  std::string lensMake;
  std::string lensSerialNumber;
  std::string bodySerialNumber;
  std::string cameraOwnerName;
  std::string userComment;
  std::vector<double> lensSpecification;

  bool empty() const;
};

// Lens and body facts that some files carry only in their XMP packet.
struct ExifAuxBlock {
  std::string lensModel;
  std::string serialNumber;
  std::vector<double> lensInfo;
  std::optional<int32_t> lensID;

  bool empty() const;
};

// GPS sub-IFD facts. Coordinates and altitude carry no sign: the references hold it.
struct GpsBlock {
  std::vector<int32_t> gpsVersion;
  std::optional<double> latitude;  // degrees
  std::optional<double> longitude; // degrees
  std::optional<double> altitude;  // metres
  std::optional<double> imgDirection;
  std::optional<double> speed;
  std::string latitudeRef;
  std::string longitudeRef;
  std::string imgDirectionRef;
  std::string speedRef;
  std::string dateStamp;
  std::string timeStamp;              // "hh:mm:ss.ss"
  std::optional<int32_t> altitudeRef; // 1 = below sea level

  bool empty() const;
};

// Every field of a block (TiffBlock, ExifBlock, ExifAuxBlock or GpsBlock) with its EXIF name
// ("Make", "ExposureTime", "ISOSpeedRatings"), in one order, for whatever lists a record's facts
// by name (the property dictionary, pmtool props): visit(name, field) is called once per field
// with a std::string, std::optional<int32_t>, std::optional<double>, std::vector<int32_t> or
// std::vector<double>, const when the block is.
template <typename Block, typename Visit>
requires std::same_as<std::remove_const_t<Block>, TiffBlock>
void forEachField(Block& t, Visit&& visit) {
  visit("Make", t.make);
  visit("Model", t.model);
  visit("Software", t.software);
  visit("DateTime", t.dateTime);
  visit("Artist", t.artist);
  visit("Copyright", t.copyright);
  visit("ImageDescription", t.imageDescription);
  visit("Orientation", t.orientation);
  visit("Compression", t.compression);
  visit("ResolutionUnit", t.resolutionUnit);
  visit("XResolution", t.xResolution);
  visit("YResolution", t.yResolution);
}

template <typename Block, typename Visit>
requires std::same_as<std::remove_const_t<Block>, ExifBlock>
void forEachField(Block& e, Visit&& visit) {
  visit("DateTimeOriginal", e.dateTimeOriginal);
  visit("DateTimeDigitized", e.dateTimeDigitized);
  visit("SubsecTimeOriginal", e.subsecTimeOriginal);
  visit("OffsetTimeOriginal", e.offsetTimeOriginal);
  visit("LensModel", e.lensModel);
  visit("LensMake", e.lensMake);
  visit("LensSerialNumber", e.lensSerialNumber);
  visit("BodySerialNumber", e.bodySerialNumber);
  visit("CameraOwnerName", e.cameraOwnerName);
  visit("UserComment", e.userComment);
  visit("ExposureTime", e.exposureTime);
  visit("FNumber", e.fNumber);
  visit("ApertureValue", e.apertureValue);
  visit("ShutterSpeedValue", e.shutterSpeedValue);
  visit("ExposureBiasValue", e.exposureBiasValue);
  visit("FocalLength", e.focalLength);
  visit("MaxApertureValue", e.maxApertureValue);
  visit("BrightnessValue", e.brightnessValue);
  visit("ExposureProgram", e.exposureProgram);
  visit("MeteringMode", e.meteringMode);
  visit("Flash", e.flash);
  visit("FocalLenIn35mmFilm", e.focalLenIn35mmFilm);
  visit("WhiteBalance", e.whiteBalance);
  visit("ExposureMode", e.exposureMode);
  visit("ColorSpace", e.colorSpace);
  visit("PixelXDimension", e.pixelXDimension);
  visit("PixelYDimension", e.pixelYDimension);
  visit("ISOSpeedRatings", e.isoSpeedRatings);
  visit("SubjectArea", e.subjectArea);
  visit("LensSpecification", e.lensSpecification);
}

template <typename Block, typename Visit>
requires std::same_as<std::remove_const_t<Block>, ExifAuxBlock>
void forEachField(Block& a, Visit&& visit) {
  visit("LensModel", a.lensModel);
  visit("SerialNumber", a.serialNumber);
  visit("LensInfo", a.lensInfo);
  visit("LensID", a.lensID);
}

template <typename Block, typename Visit>
requires std::same_as<std::remove_const_t<Block>, GpsBlock>
void forEachField(Block& g, Visit&& visit) {
  visit("GPSVersion", g.gpsVersion);
  visit("Latitude", g.latitude);
  visit("Longitude", g.longitude);
  visit("Altitude", g.altitude);
  visit("ImgDirection", g.imgDirection);
  visit("Speed", g.speed);
  visit("LatitudeRef", g.latitudeRef);
  visit("LongitudeRef", g.longitudeRef);
  visit("ImgDirectionRef", g.imgDirectionRef);
  visit("SpeedRef", g.speedRef);
  visit("DateStamp", g.dateStamp);
  visit("TimeStamp", g.timeStamp);
  visit("AltitudeRef", g.altitudeRef);
}

// A plain value; passed by value or inside an optional. Moving leaves the source's texts and
// lists empty.
struct ImageMetadataRecord {
  std::string typeIdentifier; // "public.jpeg", "public.tiff", "com.adobe.raw-image", ...
  int32_t imageCount = 0;     // frames in the file
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  int32_t orientation = 1; // effective EXIF orientation, always 1..8
  int32_t depth = 0;       // bits per sample of one colour component, 0 when not read
  bool hasAlpha = false;
  bool isFloat = false;    // floating or fixed point samples
  std::string colorModel;  // "RGB", "Gray" or "CMYK"; empty when not read
  std::string profileName; // description text of the embedded ICC profile
  std::string iccProfile;  // the whole embedded ICC profile
  int32_t colorSpaceCode =
      0; // 0 none, 1 sRGB, 2 Display P3, 3 Adobe RGB, 4 BT.2020, 5 PQ, 6 HLG, 7 linear sRGB, 8 gray
  std::optional<double> dpiWidth;
  std::optional<double> dpiHeight;
  bool hasThumbnail = false; // the file carries an embedded thumbnail
  TiffBlock tiff;
  ExifBlock exif;
  ExifAuxBlock exifAux;
  GpsBlock gps;
  std::string readerName; // "VXTIFFExifReader" or "WIC"

  ImageMetadataRecord() = default;
  ImageMetadataRecord(const ImageMetadataRecord&) = default;
  ImageMetadataRecord& operator=(const ImageMetadataRecord&) = default;
  ImageMetadataRecord(ImageMetadataRecord&& other) noexcept;
  ImageMetadataRecord& operator=(ImageMetadataRecord&& other) noexcept;

  // The GPS block holds nothing: no version, coordinate, altitude, direction, speed or any of
  // their texts.
  bool gpsIsEmpty() const { return gps.empty(); }

  // Fills this record's missing size, orientation, depth, camera, exposure, lens and GPS facts
  // from another record; everything else keeps this record's value.
  void fillMissingFrom(const ImageMetadataRecord& other);
};

} // namespace pm::model
