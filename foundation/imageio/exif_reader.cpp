// SPDX-License-Identifier: GPL-3.0-or-later
// IFD0, EXIF and GPS directory tags mapped onto the metadata record's TIFF, EXIF and GPS blocks.
#include "foundation/imageio/exif_reader.h"

#include <cstdio>
#include <cstring>

namespace vxlib::imageio {

namespace {

using pm::model::ExifBlock;
using pm::model::GpsBlock;
using pm::model::ImageMetadataRecord;
using pm::model::TiffBlock;

// Fills the metadata record from EXIF data by matching directory entries against tables that tie a
// tag to a member of a block. parseExifBlock locates the TIFF header and hands IFD0 to
// parseExifDirectories, which notes the two sub-IFD pointers on the way and follows them
// afterwards. applyFields does the table lookup for the three directories, while the user comment
// and the GPS time have converters of their own. findExifThumbnail takes a separate path through
// IFD1 and only reports a byte range, leaving the bytes where they are.
constexpr uint16_t kExifIfdPointer = 34665;
constexpr uint16_t kGpsIfdPointer = 34853;
constexpr uint16_t kUserComment = 37510;
constexpr uint16_t kGpsTimeStamp = 7;
constexpr uint16_t kThumbnailOffset = 513;
constexpr uint16_t kThumbnailLength = 514;

// How one tag becomes one field of a block.
template <typename Block> struct TagField {
  // The row helpers below fill these members by position, so a change in their order must be
  // carried into each helper. A row sets one member pointer; the others stay null, which is how
  // applyFields picks the conversion.
  uint16_t tag;
  std::string Block::*text = nullptr;
  std::optional<double> Block::*number = nullptr;
  std::optional<int32_t> Block::*integer = nullptr;
  std::vector<int32_t> Block::*integers = nullptr;
  std::vector<double> Block::*numbers = nullptr;
  bool degrees = false; // RATIONAL d, m, s into `number`
};

template <typename Block> TagField<Block> text(uint16_t tag, std::string Block::*f) {
  return {tag, f};
}
template <typename Block> TagField<Block> number(uint16_t tag, std::optional<double> Block::*f) {
  return {tag, nullptr, f};
}
template <typename Block> TagField<Block> integer(uint16_t tag, std::optional<int32_t> Block::*f) {
  return {tag, nullptr, nullptr, f};
}
template <typename Block> TagField<Block> integers(uint16_t tag, std::vector<int32_t> Block::*f) {
  return {tag, nullptr, nullptr, nullptr, f};
}
template <typename Block> TagField<Block> numbers(uint16_t tag, std::vector<double> Block::*f) {
  return {tag, nullptr, nullptr, nullptr, nullptr, f};
}
// Takes the same member type as number(), so only the flag tells the two apart.
template <typename Block> TagField<Block> degrees(uint16_t tag, std::optional<double> Block::*f) {
  return {tag, nullptr, f, nullptr, nullptr, nullptr, true};
}

// Rows are found by tag, so their order is free. The two sub-IFD pointer tags are absent because
// parseExifDirectories takes them out before the lookup.
const TagField<TiffBlock> kIfd0Fields[] = {
    integer(259, &TiffBlock::compression), text(270, &TiffBlock::imageDescription),
    text(271, &TiffBlock::make),           text(272, &TiffBlock::model),
    integer(274, &TiffBlock::orientation), number(282, &TiffBlock::xResolution),
    number(283, &TiffBlock::yResolution),  integer(296, &TiffBlock::resolutionUnit),
    text(305, &TiffBlock::software),       text(306, &TiffBlock::dateTime),
    text(315, &TiffBlock::artist),         text(33432, &TiffBlock::copyright),
};

const TagField<ExifBlock> kExifFields[] = {
    number(33434, &ExifBlock::exposureTime),
    number(33437, &ExifBlock::fNumber),
    integer(34850, &ExifBlock::exposureProgram),
    integers(34855, &ExifBlock::isoSpeedRatings),
    text(36867, &ExifBlock::dateTimeOriginal),
    text(36868, &ExifBlock::dateTimeDigitized),
    text(36881, &ExifBlock::offsetTimeOriginal),
    number(37377, &ExifBlock::shutterSpeedValue),
    number(37378, &ExifBlock::apertureValue),
    number(37379, &ExifBlock::brightnessValue),
    number(37380, &ExifBlock::exposureBiasValue),
    number(37381, &ExifBlock::maxApertureValue),
    integer(37383, &ExifBlock::meteringMode),
    integer(37385, &ExifBlock::flash),
    number(37386, &ExifBlock::focalLength),
    integers(37396, &ExifBlock::subjectArea),
    text(37521, &ExifBlock::subsecTimeOriginal),
    integer(40961, &ExifBlock::colorSpace),
    integer(40962, &ExifBlock::pixelXDimension),
    integer(40963, &ExifBlock::pixelYDimension),
    integer(41986, &ExifBlock::exposureMode),
    integer(41987, &ExifBlock::whiteBalance),
    integer(41989, &ExifBlock::focalLenIn35mmFilm),
    text(42032, &ExifBlock::cameraOwnerName),
    text(42033, &ExifBlock::bodySerialNumber),
    numbers(42034, &ExifBlock::lensSpecification),
    text(42035, &ExifBlock::lensMake),
    text(42036, &ExifBlock::lensModel),
    text(42037, &ExifBlock::lensSerialNumber),
};

// These small tag numbers have this meaning only inside the GPS directory, hence a table per
// directory. Latitude and longitude are stored unsigned, with their N/S and E/W letters in the Ref
// fields.
const TagField<GpsBlock> kGpsFields[] = {
    integers(0, &GpsBlock::gpsVersion),  text(1, &GpsBlock::latitudeRef),
    degrees(2, &GpsBlock::latitude),     text(3, &GpsBlock::longitudeRef),
    degrees(4, &GpsBlock::longitude),    integer(5, &GpsBlock::altitudeRef),
    number(6, &GpsBlock::altitude),      text(12, &GpsBlock::speedRef),
    number(13, &GpsBlock::speed),        text(16, &GpsBlock::imgDirectionRef),
    number(17, &GpsBlock::imgDirection), text(29, &GpsBlock::dateStamp),
};

// The array is taken by reference so that N is deduced and a new table row needs no count. A tag
// without a row changes nothing.
template <typename Block, size_t N>
void applyFields(const TiffBytes& tiff, const IfdEntry& entry, const TagField<Block> (&fields)[N],
                 Block& block) {
  for (const TagField<Block>& f : fields) {
    if (f.tag != entry.tag) continue;
    if (f.text) {
      // Text and lists are assigned unconditionally, so an entry of an unsuitable type empties the
      // field. The optional fields below keep their earlier value when the conversion yields none.
      // If a tag occurs twice, the later entry is applied over the earlier one.
      block.*f.text = ifdString(tiff, entry);
    } else if (f.degrees) {
      // Has to come before the plain number branch, because a degrees row sets f.number too and
      // would otherwise lose its minutes and seconds.
      if (auto value = gpsCoordinate(tiff, entry)) block.*f.number = value;
    } else if (f.number) {
      if (auto value = ifdOptionalNumber(tiff, entry)) block.*f.number = value;
    } else if (f.integer) {
      if (auto value = ifdOptionalInt(tiff, entry)) block.*f.integer = value;
    } else if (f.integers) {
      block.*f.integers = ifdIntList(tiff, entry);
    } else if (f.numbers) {
      block.*f.numbers = ifdNumberList(tiff, entry);
    }
    return;
  }
}

// A sub-IFD pointer: value 0 as an unsigned 32-bit offset (0, meaning none, when it is not one).
uint64_t pointerValue(const TiffBytes& tiff, const IfdEntry& entry) {
  const double value = ifdNumber(tiff, entry, 0);
  // The bounds come before the cast, as converting a negative or oversized double would be
  // undefined. NaN fails the first comparison and also gives 0.
  return value >= 0 && value <= 4294967295.0 ? uint64_t(value) : 0;
}

// "ASCII\0\0\0" then the text; other character codes (Unicode, JIS, undefined) give no text.
std::string userComment(const TiffBytes& tiff, const IfdEntry& entry) {
  const uint64_t bytes = uint64_t(entry.count) * ifdTypeSize(entry.type);
  // Eight bytes are the character code alone. This also ensures that the memcmp below stays inside
  // the value.
  if (bytes <= 8) return {};
  // Relies on readIfdEntries having checked that all of the entry's bytes lie in the block; there
  // is no further check here.
  const char* p = reinterpret_cast<const char*>(tiff.data + entry.valueOffset);
  if (std::memcmp(p, "ASCII\0\0\0", 8) != 0) return {};
  // With 15 bytes, 8 are the code and at most 7 are text. The text need not end in NUL, so the
  // search is bounded by what is left.
  std::string text(p + 8, strnlen(p + 8, bytes - 8));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Hours and minutes as whole numbers, seconds as they are: "13:07:50.25".
void gpsTimeStamp(const TiffBytes& tiff, const IfdEntry& entry, GpsBlock& gps) {
  // The time stamp stays as it was unless all three RATIONAL parts are there.
  if (entry.type != 5 || entry.count < 3) return;
  // Truncation toward zero; a value outside the 32-bit range becomes 0 rather than an undefined cast.
  const auto whole = [](double v) { return v >= -2147483648.0 && v < 2147483648.0 ? int(v) : 0; };
  char buffer[48];
  // 13/1, 7/1, 5025/100 gives "13:07:50.25", and 5 seconds are padded to "05.00". The longest
  // possible result, with two 10-digit numbers and seconds of 4294967295.00, is 35 characters and
  // fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%05.2f", whole(ifdNumber(tiff, entry, 0)),
                whole(ifdNumber(tiff, entry, 1)), ifdNumber(tiff, entry, 2));
  gps.timeStamp = buffer;
}

} // namespace

void parseExifSubIfd(const TiffBytes& tiff, uint64_t offset, ExifBlock& exif) {
  for (const IfdEntry& entry : readIfdEntries(tiff, offset)) {
    // The comment starts with a character code, which a plain text row would keep as part of the
    // string, so it goes to userComment instead.
    if (entry.tag == kUserComment)
      exif.userComment = userComment(tiff, entry);
    else
      applyFields(tiff, entry, kExifFields, exif);
  }
}

// Works like parseExifSubIfd, with the time stamp as the special case: it joins three rationals
// into one string, which no row type can do.
void parseGpsSubIfd(const TiffBytes& tiff, uint64_t offset, GpsBlock& gps) {
  for (const IfdEntry& entry : readIfdEntries(tiff, offset)) {
    if (entry.tag == kGpsTimeStamp)
      gpsTimeStamp(tiff, entry, gps);
    else
      applyFields(tiff, entry, kGpsFields, gps);
  }
}

void parseExifDirectories(const TiffBytes& tiff, uint64_t ifdOffset, ImageMetadataRecord& record) {
  // 0 stands for "no such directory". Offsets are only noted in the loop, so the sub-IFDs are read
  // once IFD0 is done, wherever their pointers stood in it.
  uint64_t exifOffset = 0, gpsOffset = 0;
  for (const IfdEntry& entry : readIfdEntries(tiff, ifdOffset)) {
    if (entry.tag == kExifIfdPointer)
      exifOffset = pointerValue(tiff, entry);
    else if (entry.tag == kGpsIfdPointer)
      gpsOffset = pointerValue(tiff, entry);
    else
      applyFields(tiff, entry, kIfd0Fields, record.tiff);
  }
  // A pointer back at a directory already read is not followed, so simple loops cannot recur.
  if (exifOffset != 0 && exifOffset != ifdOffset) parseExifSubIfd(tiff, exifOffset, record.exif);
  // The GPS pointer is also compared with the EXIF one, so that one directory is not read through
  // two tables in which the same tag number can mean different things.
  if (gpsOffset != 0 && gpsOffset != ifdOffset && gpsOffset != exifOffset)
    parseGpsSubIfd(tiff, gpsOffset, record.gps);
  // Only 1 to 8 are defined orientations. A value such as 0 or 9 stays visible in
  // record.tiff.orientation but leaves record.orientation unchanged.
  if (record.tiff.orientation && *record.tiff.orientation >= 1 && *record.tiff.orientation <= 8)
    record.orientation = *record.tiff.orientation;
}

bool parseExifBlock(const uint8_t* bytes, size_t size, ImageMetadataRecord& record) {
  const auto tiff = findTiffHeader(bytes, size);
  if (!tiff) return false;
  // Bytes 4 to 7 of the header hold the offset of IFD0. If it points outside the block, no entries
  // are read and the result is still true.
  parseExifDirectories(*tiff, u32At(*tiff, 4), record);
  return true;
}

std::optional<ByteRange> findExifThumbnail(const uint8_t* bytes, size_t size) {
  const auto tiff = findTiffHeader(bytes, size);
  if (!tiff) return std::nullopt;
  const uint32_t ifd0 = u32At(*tiff, 4);
  const uint32_t ifd1 = nextIfdOffset(*tiff, ifd0);
  // A link of 0 means there is no second directory, and one back to IFD0 would take the main
  // image's tags for thumbnail tags.
  if (ifd1 == 0 || ifd1 == ifd0) return std::nullopt;
  const auto entries = readIfdEntries(*tiff, ifd1);
  // Both pointers refer into entries, which therefore has to stay a named local until they have
  // been used.
  const IfdEntry* offsetEntry = findIfdEntry(entries, kThumbnailOffset);
  const IfdEntry* lengthEntry = findIfdEntry(entries, kThumbnailLength);
  if (!offsetEntry || !lengthEntry) return std::nullopt;
  const uint64_t offset = pointerValue(*tiff, *offsetEntry), length = pointerValue(*tiff, *lengthEntry);
  // The minimum length makes the two marker bytes below readable, and the subtraction avoids a sum
  // of offset and length.
  if (length < 4 || offset > tiff->size || length > tiff->size - offset) return std::nullopt;
  const uint8_t* start = tiff->data + offset;
  // FF D8 is the JPEG start marker; a thumbnail stored in another form is not reported.
  if (start[0] != 0xFF || start[1] != 0xD8) return std::nullopt;
  // The tag counts from the TIFF header, the result from the first byte passed in. After a 6-byte
  // "Exif\0\0" prefix, a tag value of 500 is reported as 506.
  return ByteRange{size_t(start - bytes), size_t(length)};
}

} // namespace vxlib::imageio
