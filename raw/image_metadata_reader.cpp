// SPDX-License-Identifier: GPL-3.0-or-later
// Walks a file's TIFF directories, JPEG segments or RAF header through bounded reads into a record.
#include "raw/image_metadata_reader.h"

#include "foundation/compat/number_conversion.h"
#include "foundation/imageio/exif_ifd.h"
#include "foundation/input_file.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace pm::model {

namespace image_metadata_detail {

using Bytes = std::vector<uint8_t>;

// Two bytes of tag, two of type, four of count, and four that hold the value itself or its offset.
constexpr uint32_t kIfdEntryBytes = 12;
constexpr size_t kHeadBytes = 96; // enough for the RAF header's JPEG offset at 84
// The least head size readFrom accepts for a RAF file; it covers the four offset bytes at 84 to
// 87.
constexpr size_t kRafHeaderBytes = 92;

// The file (or bytes) being read, with the size as it was at opening. No read passes that size.
class MetadataFile {
public:
  // Give either a file or bytes; bytes win when both are set. Both are borrowed and must outlive
  // this object.
  MetadataFile(const InputFile* file, const uint8_t* bytes, uint64_t size)
      : file_(file), bytes_(bytes), size_(size) {}

  uint64_t size() const { return size_; }

  // Reads the whole length or fails. Subtracting from the size, rather than adding to the offset,
  // keeps a huge offset from wrapping: with size 100, offset 96 and length 8, 8 is more than the 4
  // bytes left. After a failed read the buffer's contents must not be used.
  bool readAt(uint64_t offset, size_t length, Bytes& into) const {
    if (length == 0 || offset > size_ || length > size_ - offset) return false;
    into.resize(length);
    if (bytes_ != nullptr) {
      std::memcpy(into.data(), bytes_ + offset, length);
      return true;
    }
    return file_ != nullptr && file_->readAt(offset, into.data(), length) == ssize_t(length);
  }

private:
  const InputFile* file_;
  const uint8_t* bytes_;
  uint64_t size_;
};

// The value position is resolved when the directory is read, so the value readers need not know
// whether the value was inline or elsewhere.
struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t valuePosition = 0; // absolute file position of the first value byte
};

// Bytes of one element by TIFF type code: the shared IFD reader's sizes, plus IFD (13).
uint32_t tiffTypeSize(uint16_t type) {
  return type == 13 ? 4 : vxlib::imageio::ifdTypeSize(type);
}

// A number truncated toward zero into 32 bits; NaN gives 0, values beyond the range saturate
// (a plain cast would be undefined for a hostile LONG or DOUBLE).
int32_t truncToInt32(double value) {
  return ns::detail::saturatingCast<int32_t>(value);
}

// A directory offset from a number of any type: negative, NaN or beyond 32 bits gives 0 (none).
uint64_t offsetOf(double value) {
  if (!(value > 0) || value > 4294967295.0) return 0;
  return ns::detail::saturatingCast<uint64_t>(value);
}

// Keeps an absent value apart from a stored 0.
std::optional<int32_t> truncOptional(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return truncToInt32(*value);
}

// Reads one TIFF structure that starts at base_, either a whole file or the Exif block inside a
// JPEG. parseTiff runs readHeader first, because the byte order it finds governs every later
// number. The file is held by reference and must outlive the reader.
class VXTIFFExifReader {
public:
  VXTIFFExifReader(const MetadataFile& file, uint64_t base) : file_(file), base_(base) {}

  bool parseTiff(ImageMetadataRecord& record, bool topLevel);

private:
  // Byte order of small buffers through the shared IFD reader's accessors.
  vxlib::imageio::TiffBytes view(const Bytes& b) const { return {b.data(), b.size(), littleEndian_}; }
  uint16_t u16(const Bytes& b, size_t at) const { return vxlib::imageio::u16At(view(b), at); }
  uint32_t u32(const Bytes& b, size_t at) const { return vxlib::imageio::u32At(view(b), at); }

  bool readHeader();
  bool readDirectory(uint64_t offset, std::vector<TiffEntry>& entries, uint32_t* nextOffset) const;
  std::vector<double> readNumbers(const TiffEntry& entry, uint32_t max) const;
  std::optional<double> readFirstNumber(const TiffEntry& entry) const;
  std::string readText(const TiffEntry& entry) const;
  void parseExifDirectory(uint64_t offset, ImageMetadataRecord& record) const;
  void parseGpsDirectory(uint64_t offset, ImageMetadataRecord& record) const;
  void chooseSize(const std::vector<TiffEntry>& ifd0, uint32_t ifd0Next, const std::vector<uint64_t>& subIfds,
                  ImageMetadataRecord& record, bool isDng, int32_t cropWidth, int32_t cropHeight) const;

  const MetadataFile& file_;
  // Added to the offsets stored in the structure, which count from its own first byte and not from
  // the start of the file.
  uint64_t base_;
  bool littleEndian_ = true;
  uint32_t firstDirectory_ = 0;
};

// Sets the byte order before the magic number is read, since u16 and u32 depend on it.
bool VXTIFFExifReader::readHeader() {
  Bytes h;
  if (!file_.readAt(base_, 8, h)) return false;
  if (h[0] == 'I' && h[1] == 'I')
    littleEndian_ = true;
  else if (h[0] == 'M' && h[1] == 'M')
    littleEndian_ = false;
  else
    return false;
  const uint16_t magic = u16(h, 2);
  // Besides TIFF's 42, two other magic values are accepted, and what follows them is read with the
  // same layout.
  if (magic != 42 && magic != 0x4F52 && magic != 0x5352) return false;
  firstDirectory_ = u32(h, 4);
  // The header itself fills bytes 0 to 7, so a directory cannot start before 8.
  return firstDirectory_ > 7;
}

// Loads one directory and resolves where each value lies. On failure the entries are empty and the
// next offset is 0, so a caller that walks the chain stops.
bool VXTIFFExifReader::readDirectory(uint64_t offset, std::vector<TiffEntry>& entries,
                                     uint32_t* nextOffset) const {
  entries.clear();
  if (nextOffset) *nextOffset = 0;
  if (offset < 8) return false;
  const uint64_t at = base_ + offset;
  Bytes b;
  if (!file_.readAt(at, 2, b)) return false;
  const uint32_t count = u16(b, 0);
  // The upper bound limits how much memory a damaged count can claim.
  if (count < 1 || count > kMetadataMaxDirectoryEntries) return false;
  const size_t entryBytes = size_t(count) * kIfdEntryBytes;
  bool hasNext = true;
  if (!file_.readAt(at + 2, entryBytes + 4, b)) {
    // A directory at the very end of the file, without room for the next offset.
    if (!file_.readAt(at + 2, entryBytes, b)) return false;
    hasNext = false;
  }
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = size_t(i) * kIfdEntryBytes;
    TiffEntry entry;
    entry.tag = u16(b, e);
    entry.type = u16(b, e + 2);
    entry.count = u32(b, e + 4);
    // The product is made in 64 bits, because a count near the 32-bit limit times eight would wrap
    // and pass for a small inline value.
    const uint64_t bytes = uint64_t(entry.count) * tiffTypeSize(entry.type);
    // Values of up to four bytes sit in the entry itself. Two SHORTs are inline: for the first
    // entry of a directory at 8 with base 0, they start at 8 + 2 + 0 + 8 = 18. Three SHORTs need
    // six bytes, so the field is an offset. A position past the end is caught later by readAt.
    entry.valuePosition = bytes > 4 ? base_ + u32(b, e + 8) : at + 2 + e + 8;
    entries.push_back(entry);
  }
  if (nextOffset && hasNext) *nextOffset = u32(b, entryBytes);
  return true;
}

// Gives up to max values as doubles. The result is empty for text, for a type without a size and
// when the bytes cannot be read, so callers must test the length before they index.
std::vector<double> VXTIFFExifReader::readNumbers(const TiffEntry& entry, uint32_t max) const {
  std::vector<double> out;
  // The count comes from the file, so it is capped by what the caller asked for before anything is
  // allocated.
  const uint32_t n = std::min(max, entry.count);
  const uint32_t size = tiffTypeSize(entry.type);
  if (n == 0 || size == 0 || entry.type == 2) return out;
  Bytes b;
  if (!file_.readAt(entry.valuePosition, size_t(n) * size, b)) return out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = size_t(i) * size;
    switch (entry.type) {
    case 1: // BYTE
    case 7: // UNDEFINED
      out.push_back(b[at]);
      break;
    case 6: // SBYTE
      out.push_back(int8_t(b[at]));
      break;
    case 3: // SHORT
      out.push_back(u16(b, at));
      break;
    case 8: // SSHORT
      out.push_back(int16_t(u16(b, at)));
      break;
    case 4:  // LONG
    case 13: // IFD
      out.push_back(u32(b, at));
      break;
    case 9: // SLONG
      out.push_back(int32_t(u32(b, at)));
      break;
    case 5:    // RATIONAL
    case 10: { // SRATIONAL
      const uint32_t num = u32(b, at), den = u32(b, at + 4);
      // One zero denominator discards the whole list, so callers see a missing value and not an
      // infinity.
      if (den == 0) return {};
      // A signed rational reinterprets both halves: 0xFFFFFFFF over 3 is -1/3, where the unsigned
      // type would give about 1.43 billion.
      out.push_back(entry.type == 5 ? double(num) / double(den)
                                    : double(int32_t(num)) / double(int32_t(den)));
      break;
    }
    case 11: { // FLOAT
      const uint32_t bits = u32(b, at);
      // u32 has already put the bits into the host's order, so copying them gives the float
      // without a second swap.
      float f;
      std::memcpy(&f, &bits, 4);
      out.push_back(f);
      break;
    }
    case 12: { // DOUBLE
      // u32 orders the bytes within each half, but the halves also change places: the low half
      // comes first in a little-endian file and second in a big-endian one.
      const uint64_t hi = u32(b, littleEndian_ ? at + 4 : at), lo = u32(b, littleEndian_ ? at : at + 4);
      const uint64_t bits = hi << 32 | lo;
      double d;
      std::memcpy(&d, &bits, 8);
      out.push_back(d);
      break;
    }
    default:
      return {};
    }
  }
  return out;
}

// Asks for a single value, so a zero denominator further along the entry does no harm.
std::optional<double> VXTIFFExifReader::readFirstNumber(const TiffEntry& entry) const {
  const std::vector<double> v = readNumbers(entry, 1);
  if (v.empty()) return std::nullopt;
  return v[0];
}

std::string VXTIFFExifReader::readText(const TiffEntry& entry) const {
  if ((entry.type != 1 && entry.type != 2 && entry.type != 7) || entry.count == 0) return {};
  Bytes b;
  // Longer text is cut at the limit and not refused.
  if (!file_.readAt(entry.valuePosition, std::min(entry.count, kMetadataMaxTextBytes), b)) return {};
  // The text ends at the first NUL, or at the last byte read when there is none: "ABC", NUL, "XY"
  // gives "ABC".
  const auto nul = std::find(b.begin(), b.end(), uint8_t(0));
  return std::string(b.begin(), nul);
}

// Copies known tags into the record; an unreadable directory leaves it unchanged. When a tag
// occurs twice the later entry replaces the earlier one, even if its value cannot be read, except
// for the ISO list.
void VXTIFFExifReader::parseExifDirectory(uint64_t offset, ImageMetadataRecord& record) const {
  std::vector<TiffEntry> entries;
  if (!readDirectory(offset, entries, nullptr)) return;
  ExifBlock& x = record.exif;
  for (const TiffEntry& e : entries) {
    switch (e.tag) {
    case 33434:
      x.exposureTime = readFirstNumber(e);
      break;
    case 33437:
      x.fNumber = readFirstNumber(e);
      break;
    case 34855:
      // Values are appended, at most four from one entry.
      for (double v : readNumbers(e, 4)) x.isoSpeedRatings.push_back(truncToInt32(v));
      break;
    case 36867:
      x.dateTimeOriginal = readText(e);
      break;
    case 36868:
      x.dateTimeDigitized = readText(e);
      break;
    case 37377:
      x.shutterSpeedValue = readFirstNumber(e);
      break;
    case 37378:
      x.apertureValue = readFirstNumber(e);
      break;
    case 37380:
      x.exposureBiasValue = readFirstNumber(e);
      break;
    case 37381:
      x.maxApertureValue = readFirstNumber(e);
      break;
    case 37385:
      x.flash = truncOptional(readFirstNumber(e));
      break;
    case 37386:
      x.focalLength = readFirstNumber(e);
      break;
    case 40961:
      x.colorSpace = truncOptional(readFirstNumber(e));
      break;
    case 40962:
      x.pixelXDimension = truncOptional(readFirstNumber(e));
      break;
    case 40963:
      x.pixelYDimension = truncOptional(readFirstNumber(e));
      break;
    case 41989:
      x.focalLenIn35mmFilm = truncOptional(readFirstNumber(e));
      break;
    case 42033:
      x.bodySerialNumber = readText(e);
      break;
    case 42034:
      x.lensSpecification = readNumbers(e, 4);
      break;
    case 42035:
      x.lensMake = readText(e);
      break;
    case 42036:
      x.lensModel = readText(e);
      break;
    case 42037:
      x.lensSerialNumber = readText(e);
      break;
    default:
      break;
    }
  }
}

// The reference values are stored beside the coordinates and not applied to them, so latitude and
// longitude carry no sign from them here.
void VXTIFFExifReader::parseGpsDirectory(uint64_t offset, ImageMetadataRecord& record) const {
  std::vector<TiffEntry> entries;
  if (!readDirectory(offset, entries, nullptr)) return;
  GpsBlock& g = record.gps;
  // Joins degrees, minutes and seconds, with minutes and seconds optional: 45, 30, 36 gives 45 +
  // 0.5 + 0.01 = 45.51.
  const auto degrees = [this](const TiffEntry& e) -> std::optional<double> {
    const std::vector<double> v = readNumbers(e, 3);
    if (v.empty()) return std::nullopt;
    double d = v[0];
    if (v.size() > 1) d += v[1] / 60.0;
    if (v.size() > 2) d += v[2] / 3600.0;
    return d;
  };
  for (const TiffEntry& e : entries) {
    switch (e.tag) {
    case 1:
      g.latitudeRef = readText(e);
      break;
    case 2:
      g.latitude = degrees(e);
      break;
    case 3:
      g.longitudeRef = readText(e);
      break;
    case 4:
      g.longitude = degrees(e);
      break;
    case 5:
      g.altitudeRef = truncOptional(readFirstNumber(e));
      break;
    case 6:
      g.altitude = readFirstNumber(e);
      break;
    default:
      break;
    }
  }
}

// Picks the picture size from the first directory, its sub-directories and the chained ones by
// largest area. For a DNG a complete crop size then takes its place.
void VXTIFFExifReader::chooseSize(const std::vector<TiffEntry>& ifd0, uint32_t ifd0Next,
                                  const std::vector<uint64_t>& subIfds, ImageMetadataRecord& record,
                                  bool isDng, int32_t cropWidth, int32_t cropHeight) const {
  struct Candidate {
    // Wide enough that the product of two 32-bit sizes cannot overflow.
    int64_t width = 0, height = 0;
    bool ignored = false;
  };
  const auto candidateOf = [this](const std::vector<TiffEntry>& entries) {
    Candidate c;
    double subfile = 0;
    bool seenW = false, seenH = false, seenS = false;
    for (const TiffEntry& e : entries) {
      // The first value of the first entry of each tag.
      if (e.tag == 256 && !seenW) {
        seenW = true;
        c.width = truncToInt32(readFirstNumber(e).value_or(0));
      } else if (e.tag == 257 && !seenH) {
        seenH = true;
        c.height = truncToInt32(readFirstNumber(e).value_or(0));
      } else if (e.tag == 254 && !seenS) {
        seenS = true;
        subfile = readFirstNumber(e).value_or(0);
      }
    }
    // A nonzero subfile type marks a reduced image, a page or a mask, so that directory does not
    // compete. A directory without the tag counts as a full image.
    c.ignored = subfile != 0;
    return c;
  };

  std::optional<Candidate> best;
  int64_t bestArea = 0;
  const auto consider = [&](const Candidate& c, bool first) {
    if (c.ignored) return;
    const int64_t area = c.width * c.height;
    // The comparison is strict, so on equal areas the earlier directory stays. If the first one is
    // a 160 x 120 thumbnail marked by its subfile type, bestArea is still 0 and a 6000 x 4000
    // sub-directory wins.
    if (first ? area >= 1 : (area > bestArea)) {
      best = c;
      bestArea = area;
    }
  };
  consider(candidateOf(ifd0), true);
  std::vector<TiffEntry> entries;
  // Unusable offsets were stored as 0, which readDirectory refuses, so they drop out here.
  for (uint64_t offset : subIfds)
    if (readDirectory(offset, entries, nullptr)) consider(candidateOf(entries), false);
  uint32_t next = ifd0Next;
  // The bound ends the walk even when a directory points back to an earlier one.
  for (uint32_t i = 0; i < kMetadataMaxChainedIfds && next != 0; ++i) {
    // The offset is passed by value, so readDirectory may clear next before it reads the
    // directory.
    if (!readDirectory(next, entries, &next)) break;
    consider(candidateOf(entries), false);
  }

  int64_t width = best ? best->width : 0, height = best ? best->height : 0;
  if (isDng && cropWidth > 0 && cropHeight > 0) {
    width = cropWidth;
    height = cropHeight;
  }
  // Without a usable size the record keeps the dimensions it had; the type identifier is still
  // set.
  if (width > 0 && height > 0) {
    record.pixelWidth = int32_t(width);
    record.pixelHeight = int32_t(height);
  }
  record.typeIdentifier = isDng ? "com.adobe.raw-image" : "public.tiff";
}

// Succeeds once the header and the first directory are read; missing or broken Exif and GPS
// directories do not change the result. With topLevel false, as for an Exif block in a JPEG, size
// and type identifier are left to the caller.
bool VXTIFFExifReader::parseTiff(ImageMetadataRecord& record, bool topLevel) {
  if (!readHeader()) return false;
  std::vector<TiffEntry> ifd0;
  uint32_t ifd0Next = 0;
  if (!readDirectory(firstDirectory_, ifd0, &ifd0Next)) return false;

  std::vector<uint64_t> subIfds;
  // Offsets are collected now and followed after the loop, so the order of the tags does not
  // matter.
  uint64_t exifOffset = 0, gpsOffset = 0;
  bool isDng = false, cropSeen = false;
  int32_t cropWidth = 0, cropHeight = 0;
  TiffBlock& t = record.tiff;
  for (const TiffEntry& e : ifd0) {
    switch (e.tag) {
    case 258:
      record.depth = truncToInt32(readFirstNumber(e).value_or(0));
      break;
    case 271:
      t.make = readText(e);
      break;
    case 272:
      t.model = readText(e);
      break;
    case 274:
      t.orientation = truncOptional(readFirstNumber(e));
      break;
    case 305:
      t.software = readText(e);
      break;
    case 306:
      t.dateTime = readText(e);
      break;
    case 315:
      t.artist = readText(e);
      break;
    case 330:
      for (double v : readNumbers(e, kMetadataMaxSubIfds))
        if (subIfds.size() < kMetadataMaxSubIfds) subIfds.push_back(offsetOf(v));
      break;
    case 33432:
      t.copyright = readText(e);
      break;
    case 34665:
      exifOffset = offsetOf(readFirstNumber(e).value_or(0));
      break;
    case 34853:
      gpsOffset = offsetOf(readFirstNumber(e).value_or(0));
      break;
    case 50706:
      // The presence of the tag is enough; its value is not read.
      isDng = true;
      break;
    case 50720:
      // The first entry that yields two numbers wins. An unreadable one leaves the flag unset, so
      // a later entry can still supply the crop.
      if (!cropSeen) {
        const std::vector<double> v = readNumbers(e, 2);
        if (v.size() == 2) {
          cropSeen = true;
          cropWidth = truncToInt32(v[0]);
          cropHeight = truncToInt32(v[1]);
        }
      }
      break;
    default:
      break;
    }
  }

  // Must follow the loop, which gathers the sub-directories, the DNG mark and the crop size.
  if (topLevel) chooseSize(ifd0, ifd0Next, subIfds, record, isDng, cropWidth, cropHeight);
  // A value outside 1 to 8 stays visible in the TIFF block but does not reach the record's own
  // orientation.
  if (t.orientation && *t.orientation >= 1 && *t.orientation <= 8) record.orientation = *t.orientation;
  if (exifOffset != 0) parseExifDirectory(exifOffset, record);
  if (gpsOffset != 0) parseGpsDirectory(gpsOffset, record);
  record.imageCount = 1;
  record.readerName = "VXTIFFExifReader";
  return true;
}

// Frame headers use 0xC0 to 0xCF, except for the Huffman table (C4), reserved (C8) and arithmetic
// coding (CC) markers.
bool isStartOfFrame(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the marker segments from the given offset and succeeds if it finds a readable Exif block
// or a frame header. The offset is not zero when the JPEG lies inside a RAF file.
bool parseJpeg(const MetadataFile& file, uint64_t offset, ImageMetadataRecord& record) {
  Bytes b;
  if (!file.readAt(offset, 2, b) || b[0] != 0xFF || b[1] != 0xD8) return false;
  uint64_t position = offset + 2;
  bool ok = false;
  for (uint32_t i = 0; i < kMetadataMaxJpegSegments; ++i) {
    // A failed read or a lost marker ends the walk, but what was found so far still counts.
    if (!file.readAt(position, 4, b) || b[0] != 0xFF) break;
    // Marker and length are copied out here because the reads below reuse the buffer.
    const uint8_t marker = b[1];
    const uint32_t length = uint32_t(b[2]) << 8 | b[3];
    // Compressed data follows a start of scan (DA), so there are no more segments to step through.
    // The length counts its own two bytes, which makes anything below 2 malformed.
    if (marker == 0xD9 || marker == 0xDA || length < 2) break;
    // Two length bytes and the six-byte signature make 8, so a longer segment has at least one
    // byte of content.
    if (marker == 0xE1 && length > 8) {
      // Other kinds of data, such as XMP, use the same marker, so the signature decides.
      if (file.readAt(position + 4, 6, b) && std::memcmp(b.data(), "Exif\0\0", 6) == 0) {
        // Marker, length and signature take 2 + 2 + 6 bytes; the TIFF header behind them is the
        // origin of its offsets.
        VXTIFFExifReader tiff(file, position + 10);
        if (tiff.parseTiff(record, false)) ok = true;
      }
    } else if (isStartOfFrame(marker)) {
      if (file.readAt(position + 4, 6, b)) {
        // The bytes are precision, height, width and component count, with both sizes high byte
        // first: 0x0F, 0xA0 is 4000. The precision replaces a depth taken from an earlier Exif
        // block.
        record.depth = b[0];
        record.pixelHeight = int32_t(uint32_t(b[1]) << 8 | b[2]);
        record.pixelWidth = int32_t(uint32_t(b[3]) << 8 | b[4]);
        record.colorModel = b[5] == 1 ? "Gray" : b[5] == 4 ? "CMYK" : "RGB";
        ok = true;
      }
    }
    // The length leaves out the two marker bytes: a segment at 2 with length 16 puts the next
    // marker at 20.
    position += uint64_t(length) + 2;
  }
  if (!ok) return false;
  record.typeIdentifier = "public.jpeg";
  record.imageCount = 1;
  record.readerName = "VXTIFFExifReader";
  return true;
}

// Chooses the parser by the first bytes, not by a file name. Input shorter than 8 bytes or of
// another format gives nothing.
std::optional<ImageMetadataRecord> readFrom(const MetadataFile& file) {
  if (file.size() == 0) return std::nullopt;
  Bytes head;
  if (!file.readAt(0, size_t(std::min<uint64_t>(file.size(), kHeadBytes)), head) || head.size() < 8)
    return std::nullopt;
  ImageMetadataRecord record;
  // Only the doubled byte-order letter is tested here; readHeader checks the magic number.
  if ((head[0] == 'I' || head[0] == 'M') && head[1] == head[0]) {
    VXTIFFExifReader tiff(file, 0);
    if (!tiff.parseTiff(record, true)) return std::nullopt;
    return record;
  }
  if (head[0] == 0xFF && head[1] == 0xD8) {
    if (!parseJpeg(file, 0, record)) return std::nullopt;
    return record;
  }
  if (head.size() >= kRafHeaderBytes && std::memcmp(head.data(), "FUJIFILMCCD-RAW", 15) == 0) {
    // The offset is stored high byte first, whatever byte order the Exif block inside the JPEG
    // uses.
    const uint32_t jpegOffset =
        uint32_t(head[84]) << 24 | uint32_t(head[85]) << 16 | uint32_t(head[86]) << 8 | uint32_t(head[87]);
    if (jpegOffset == 0 || !parseJpeg(file, jpegOffset, record)) return std::nullopt;
    // The preview's size is not the RAW's; callers take the size from elsewhere.
    record.pixelWidth = 0;
    record.pixelHeight = 0;
    // Replaces the "public.jpeg" that parseJpeg has set.
    record.typeIdentifier = "public.divaza-duz-image";
    return record;
  }
  return std::nullopt;
}

// The caller must make sure that from + n lies within the text. Signs and blanks are refused, and
// on failure value may hold a partial number.
bool asciiDigits(std::string_view s, size_t from, size_t n, int& value) {
  value = 0;
  for (size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Names are lower case without a dot, as fileKindForExtension looks them up. The set is built on
// the first call, which C++ makes safe across threads.
const std::unordered_set<std::string>& commonRawExtensions() {
  static const std::unordered_set<std::string> set = {"cr2", "cr3", "nef", "arw", "raf", "dng",
                                                      "orf", "rw2", "pef", "srw", "kdc"};
  return set;
}

const std::unordered_set<std::string>& furtherRawExtensions() {
  static const std::unordered_set<std::string> set = {"x3f", "crw", "mrw", "nrw", "3fr", "fff", "erf",
                                                      "mos", "mef", "iiq", "rwl", "sr2", "srf", "dcr",
                                                      "raw", "rwz", "gpr", "cap", "eip", "ari", "bay"};
  return set;
}

const std::unordered_set<std::string>& rasterExtensions() {
  static const std::unordered_set<std::string> set = {
      "jpg",  "jpeg", "jpe", "png", "tif", "tiff", "heic", "heif", "hif", "heics", "avci",  "avif",
      "webp", "jxl",  "jp2", "jpf", "jpx", "j2k",  "j2c",  "gif",  "bmp", "dib",   "tga",   "pict",
      "pct",  "sgi",  "pbm", "pgm", "ppm", "pfm",  "hdr",  "exr",  "mpo", "dcm",   "dicom", "psd"};
  return set;
}

} // namespace image_metadata_detail

std::optional<ImageMetadataRecord> readImageMetadata(const std::string& path) {
  const InputFile file = InputFile::open(path);
  if (!file) return std::nullopt;
  // The reader borrows the open file, which lives until this call has returned.
  return image_metadata_detail::readFrom(image_metadata_detail::MetadataFile(&file, nullptr, file.size()));
}

// The bytes are borrowed for the length of the call; an empty buffer gives nothing.
std::optional<ImageMetadataRecord> readImageMetadataFromBytes(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  return image_metadata_detail::readFrom(image_metadata_detail::MetadataFile(nullptr, data, size));
}

// Gives seconds since 1970. The text names no time zone, so it is read as local time of the
// process.
std::optional<double> parseExifDateTime(std::string_view text) {
  const std::string s = pm::text::trimWhitespace(text);
  // The length is tested first, since the checks that follow index fixed places in a text such as
  // "2024:05:17 08:30:00".
  if (s.size() != 19 || s[4] != ':' || s[7] != ':' || s[13] != ':' || s[16] != ':' || s[10] != ' ')
    return std::nullopt;
  int year, month, day, hour, minute, second;
  using image_metadata_detail::asciiDigits;
  if (!asciiDigits(s, 0, 4, year) || !asciiDigits(s, 5, 2, month) || !asciiDigits(s, 8, 2, day) ||
      !asciiDigits(s, 11, 2, hour) || !asciiDigits(s, 14, 2, minute) || !asciiDigits(s, 17, 2, second))
    return std::nullopt;
  // An all-zero date fails here on the year. Second 60 is let through for a leap second.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Leaves it to mktime to work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  // mktime reads the process's time zone state, which another thread's tzset may be changing.
  static std::mutex timeLock;
  std::time_t t;
  {
    const std::lock_guard<std::mutex> lock(timeLock);
    t = std::mktime(&tm);
  }
  // -1 is also one second before 1970; the normalised fields tell a failure from it.
  if (t == std::time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) return std::nullopt;
  // For 30 February 2023 mktime gives 2 March, and 2 differs from 30.
  if (tm.tm_mday != day) return std::nullopt; // a day that does not exist moved to the next month
  return double(t);
}

// Takes the extension without its dot, in any case. RAW names are tested first, and an unknown one
// gives nothing rather than a guess.
std::optional<ImageFileKind> fileKindForExtension(std::string_view extension) {
  using namespace image_metadata_detail;
  const std::string e = lowerAscii(extension);
  if (commonRawExtensions().count(e) || furtherRawExtensions().count(e)) return ImageFileKind::Raw;
  if (rasterExtensions().count(e)) return ImageFileKind::RasterImage;
  return std::nullopt;
}

// Returns a sorted copy of the two sets that fileKindForExtension checks, so a name added to
// either one appears in both places.
std::set<std::string> allRawExtensions() {
  using namespace image_metadata_detail;
  std::set<std::string> out(commonRawExtensions().begin(), commonRawExtensions().end());
  out.insert(furtherRawExtensions().begin(), furtherRawExtensions().end());
  return out;
}

} // namespace pm::model
