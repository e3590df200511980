// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a DCP (or a DNG's IFD0) through the bounded byte reader.
#include "raw/mgraw_camera_profile.h"

#include "foundation/compat/number_conversion.h"
#include "foundation/imageio/byte_stream.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace mgraw {

namespace mgraw_camera_profile_detail {

using ns::detail::saturatingCast;
using vxlib::imageio::ByteStream;

// Turns the bytes of a TIFF-shaped file into a CameraProfile, or into an error text when no usable
// profile is found. parse checks the header and picks the byte order, then walks one directory of
// 12-byte entries, and its switch sends each known tag to a helper that decodes the value as
// numbers, text, a matrix or a triple. Tables and their dimensions are only collected in the loop
// and built after it, because the tags they depend on can come later. parseCameraProfile wraps all
// this and turns the byte reader's MalformedImage exception into an ordinary error result.
enum : uint16_t {
  kColorMatrix1 = 50721,
  kColorMatrix2 = 50722,
  kCameraCalibration1 = 50723,
  kCameraCalibration2 = 50724,
  kAnalogBalance = 50727,
  kAsShotNeutral = 50728,
  kAsShotWhiteXY = 50729,
  kBaselineExposure = 50730,
  kUniqueCameraModel = 50708,
  kCalibrationIlluminant1 = 50778,
  kCalibrationIlluminant2 = 50779,
  kCalibrationSignature = 50932,
  kProfileName = 50936,
  kHueSatMapDims = 50937,
  kHueSatMapData1 = 50938,
  kHueSatMapData2 = 50939,
  kToneCurve = 50940,
  kEmbedPolicy = 50941,
  kForwardMatrix1 = 50964,
  kForwardMatrix2 = 50965,
  kLookTableDims = 50981,
  kLookTableData = 50982,
  kHueSatMapEncoding = 51107,
  kLookTableEncoding = 51108,
  kBaselineExposureOffset = 51109,
  kDefaultBlackRender = 51110,
};

// Bytes per value for each TIFF field type. An unknown type gives 0, which makes parse see an
// entry of zero bytes and skip it.
uint64_t typeSize(uint16_t type) {
  switch (type) {
  case 1:
  case 2:
  case 6:
  case 7:
    return 1;
  case 3:
  case 8:
    return 2;
  case 4:
  case 9:
  case 11:
    return 4;
  case 5:
  case 10:
  case 12:
    return 8;
  default:
    return 0;
  }
}

// Keeps the byte order next to the file, so helpers decode values the way the header announced.
// The order has to be set before the first u16 or u32 call. Both take the stream by reference, so
// each read moves the caller's position on.
struct Tiff {
  ByteStream file;
  bool little = true;

  uint16_t u16(ByteStream& s) const { return little ? s.u16le() : s.u16be(); }
  uint32_t u32(ByteStream& s) const { return little ? s.u32le() : s.u32be(); }
};

struct Entry {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  ByteStream values; // count * size bytes
};

// The values of one entry as doubles; empty when the type is not numeric.
std::vector<double> numbers(const Tiff& t, const Entry& e) {
  // The reserve below is bounded only because parse has already dropped entries above
  // kProfileMaxValueBytes; another caller would have to check the count first.
  std::vector<double> out;
  ByteStream s = e.values;
  out.reserve(e.count);
  for (uint32_t i = 0; i < e.count; ++i) {
    switch (e.type) {
    case 1:
    case 7:
      out.push_back(s.u8());
      break;
    case 6:
      // The cast restores the sign: byte 0xFF becomes -1, not 255. The 16-bit and 32-bit signed
      // types below do the same.
      out.push_back(int8_t(s.u8()));
      break;
    case 3:
      out.push_back(t.u16(s));
      break;
    case 8:
      out.push_back(int16_t(t.u16(s)));
      break;
    case 4:
      out.push_back(t.u32(s));
      break;
    case 9:
      out.push_back(int32_t(t.u32(s)));
      break;
    case 5: {
      const double n = t.u32(s), d = t.u32(s);
      // A zero denominator yields 0.0 instead of an infinity or a missing element, so the number
      // of values still matches the entry's count and matrix or triple can accept it.
      out.push_back(d != 0 ? n / d : 0.0);
      break;
    }
    case 10: {
      const double n = int32_t(t.u32(s)), d = int32_t(t.u32(s));
      out.push_back(d != 0 ? n / d : 0.0);
      break;
    }
    case 11: {
      const uint32_t bits = t.u32(s);
      float f;
      std::memcpy(&f, &bits, 4);
      out.push_back(f);
      break;
    }
    case 12: {
      // The names fit big-endian files only: hi is the first word read, which in a little-endian
      // file is the low half. There 1.0 arrives as 0x00000000 then 0x3FF00000, and the next line
      // joins them to 0x3FF0000000000000.
      const uint64_t hi = t.u32(s), lo = t.u32(s);
      const uint64_t bits = t.little ? (lo << 32 | hi) : (hi << 32 | lo);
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

std::string text(const Entry& e) {
  if (e.type != 2 && e.type != 1 && e.type != 7) return {};
  std::string_view v = ByteStream(e.values).bytes(e.values.size());
  // Text stops at the first NUL, so padding after it is dropped. Without a NUL, find returns npos
  // and substr keeps all the bytes.
  const size_t nul = v.find('\0');
  return std::string(v.substr(0, nul));
}

std::optional<Matrix3> matrix(const Tiff& t, const Entry& e) {
  const std::vector<double> v = numbers(t, e);
  // Nothing is padded or cut: 8 or 10 values leave the matrix absent, as does a type that numbers
  // does not decode.
  if (v.size() != 9) return std::nullopt;
  Matrix3 m;
  for (size_t i = 0; i < 9; ++i) m[i] = v[i];
  return m;
}

std::optional<Vec3> triple(const Tiff& t, const Entry& e) {
  const std::vector<double> v = numbers(t, e);
  if (v.size() != 3) return std::nullopt;
  return Vec3{v[0], v[1], v[2]};
}

std::optional<double> single(const Tiff& t, const Entry& e) {
  const std::vector<double> v = numbers(t, e);
  // Unlike matrix and triple, this accepts extra values and uses the first.
  if (v.empty()) return std::nullopt;
  return v[0];
}

std::optional<HueSatMap::Dimensions> dimensions(const Tiff& t, const Entry& e) {
  const std::vector<double> v = numbers(t, e);
  // Two values describe a table without a value axis, which becomes one division: {90, 30} gives
  // 90 x 30 x 1.
  if (v.size() != 2 && v.size() != 3) return std::nullopt;
  for (double x : v)
    if (x < 0 || x > 4294967295.0) return std::nullopt;
  return HueSatMap::Dimensions{saturatingCast<uint32_t>(v[0]), saturatingCast<uint32_t>(v[1]),
                               v.size() == 3 ? saturatingCast<uint32_t>(v[2]) : 1u};
}

CameraProfileResult parse(const uint8_t* data, size_t size) {
  CameraProfileResult result;
  if (data == nullptr || size < 8) {
    result.error = "not a TIFF stream (bad header)";
    return result;
  }
  // The 8-byte minimum checked above covers the whole header: two bytes of order, two of magic and
  // four of directory offset.
  Tiff t{ByteStream(data, size)};
  ByteStream head(data, 8);
  const std::string_view order = head.bytes(2);
  if (order == "II")
    t.little = true;
  else if (order == "MM")
    t.little = false;
  else {
    result.error = "not a TIFF stream (bad header)";
    return result;
  }
  // A DCP's "RC" stands in the magic number's place; every other TIFF-shaped magic is read as is.
  const uint16_t magic = t.u16(head);
  if (magic != 42 && magic != 0x4352 && magic != 0x55 && magic != 0x4F52 && magic != 0x5352) {
    result.error = "not a TIFF stream (bad header)";
    return result;
  }
  const uint32_t ifd = t.u32(head);
  // The directory cannot start inside the 8-byte header, and its two-byte entry count must fit in
  // the file. The sum is made in 64 bits, so an offset near 4294967295 cannot wrap past the check.
  if (ifd < 8 || uint64_t(ifd) + 2 > size) {
    result.error = "no IFD";
    return result;
  }
  ByteStream dir = t.file;
  dir.seek(ifd);
  const uint16_t count = t.u16(dir);
  if (count == 0 || count > kProfileMaxIfdEntries) {
    result.error = "no IFD";
    return result;
  }
  // Checked once for the whole directory, so a truncated one is refused before any entry is
  // decoded.
  if (!dir.has(size_t(count) * 12)) {
    result.error = "no IFD";
    return result;
  }

  CameraProfile p;
  // These wait until the loop ends, since a table needs its dimensions and its encoding as well as
  // its data.
  std::optional<HueSatMap::Dimensions> hueDims, lookDims;
  std::optional<std::vector<double>> hue1, hue2, look;
  uint32_t hueEncoding = 0, lookEncoding = 0;
  for (uint16_t i = 0; i < count; ++i) {
    Entry e;
    e.tag = t.u16(dir);
    e.type = t.u16(dir);
    e.count = t.u32(dir);
    // Taken before any continue below, so a skipped entry still uses up its 12 bytes and the next
    // one is read from the right place.
    ByteStream inline4 = dir.sub(4);
    const uint64_t bytes = typeSize(e.type) * uint64_t(e.count); // 64-bit: never wraps
    if (bytes == 0 || bytes > kProfileMaxValueBytes) continue;
    // Values of up to four bytes sit in the entry itself; larger ones are reached through an
    // offset in the same field. Two 16-bit values are inline, while one rational of 8 bytes is
    // not.
    if (bytes <= 4) {
      e.values = inline4.sub(size_t(bytes));
    } else {
      ByteStream at = inline4;
      const uint32_t offset = t.u32(at);
      if (uint64_t(offset) + bytes > size) continue; // values past the end: the tag is absent
      ByteStream v = t.file;
      v.seek(offset);
      e.values = v.sub(size_t(bytes));
    }
    DngColorRecord& c = p.colour;
    switch (e.tag) {
    case kProfileName:
      p.name = text(e);
      break;
    case kUniqueCameraModel:
      p.uniqueCameraModel = text(e);
      break;
    case kCalibrationSignature:
      p.calibrationSignature = text(e);
      break;
    case kColorMatrix1:
      // Assigned even when decoding fails, so if a tag is repeated the last usable-sized entry
      // decides, and a malformed one clears an earlier matrix.
      c.colorMatrix1 = matrix(t, e);
      break;
    case kColorMatrix2:
      c.colorMatrix2 = matrix(t, e);
      break;
    case kCameraCalibration1:
      c.cameraCalibration1 = matrix(t, e);
      break;
    case kCameraCalibration2:
      c.cameraCalibration2 = matrix(t, e);
      break;
    case kForwardMatrix1:
      c.forwardMatrix1 = matrix(t, e);
      break;
    case kForwardMatrix2:
      c.forwardMatrix2 = matrix(t, e);
      break;
    case kAnalogBalance:
      c.analogBalance = triple(t, e);
      break;
    case kAsShotNeutral:
      c.asShotNeutral = triple(t, e);
      break;
    case kAsShotWhiteXY: {
      const std::vector<double> v = numbers(t, e);
      // A wrong count leaves the field as it was, unlike the matrix tags, which are overwritten
      // with nothing.
      if (v.size() == 2) c.asShotWhiteXY = XY{v[0], v[1]};
      break;
    }
    case kBaselineExposure:
      c.baselineExposure = single(t, e).value_or(0);
      break;
    case kCalibrationIlluminant1:
      // A value that cannot be read becomes code 0, for which illuminantWeight falls back to its
      // default temperature.
      c.illuminant1 = saturatingCast<uint16_t>(single(t, e).value_or(0));
      break;
    case kCalibrationIlluminant2:
      c.illuminant2 = saturatingCast<uint16_t>(single(t, e).value_or(0));
      break;
    case kHueSatMapDims:
      hueDims = dimensions(t, e);
      break;
    case kHueSatMapData1:
      hue1 = numbers(t, e);
      break;
    case kHueSatMapData2:
      hue2 = numbers(t, e);
      break;
    case kHueSatMapEncoding:
      hueEncoding = saturatingCast<uint32_t>(single(t, e).value_or(0));
      break;
    case kLookTableDims:
      lookDims = dimensions(t, e);
      break;
    case kLookTableData:
      look = numbers(t, e);
      break;
    case kLookTableEncoding:
      lookEncoding = saturatingCast<uint32_t>(single(t, e).value_or(0));
      break;
    case kToneCurve:
      p.toneCurve = ToneCurve::make(numbers(t, e));
      break;
    case kBaselineExposureOffset: {
      const double v = single(t, e).value_or(0);
      // A NaN or infinity here would spread into the baseline exposure, to which this is added
      // after the loop.
      p.baselineExposureOffset = std::isfinite(v) ? v : 0;
      break;
    }
    case kEmbedPolicy:
    case kDefaultBlackRender: {
      const std::optional<double> v = single(t, e);
      // Outside the 32-bit range the option stays as it was, so a reader can tell an absent tag
      // from a stored 0.
      if (v && *v >= 0 && *v <= 4294967295.0)
        (e.tag == kEmbedPolicy ? p.embedPolicy : p.defaultBlackRender) = saturatingCast<uint32_t>(*v);
      break;
    }
    default:
      break;
    }
  }
  // Both hue maps share one set of dimensions and one encoding. HueSatMap::make returns nothing if
  // the data does not fit them, and the map is then simply absent.
  if (hueDims && hue1) p.hueSatMap1 = HueSatMap::make(*hueDims, *hue1, hueEncoding);
  if (hueDims && hue2) p.hueSatMap2 = HueSatMap::make(*hueDims, *hue2, hueEncoding);
  if (lookDims && look) p.lookTable = HueSatMap::make(*lookDims, *look, lookEncoding);
  // From here on the colour record's exposure already contains the offset, though the offset keeps
  // its own field; adding it again would count it twice.
  p.colour.baselineExposure += p.baselineExposureOffset;
  // Names, calibration or exposure alone do not make a profile: at least one colour matrix, table
  // or tone curve must have been accepted.
  if (!hasColorMatrix(p.colour) && !p.hueSatMap1 && !p.hueSatMap2 && !p.lookTable && !p.toneCurve) {
    result.error = "no camera profile in the file";
    return result;
  }
  result.profile = std::move(p);
  return result;
}

} // namespace mgraw_camera_profile_detail

CameraProfileResult parseCameraProfile(const uint8_t* data, size_t size) {
  // Other exceptions, such as std::bad_alloc, pass through to the caller.
  try {
    return mgraw_camera_profile_detail::parse(data, size);
  } catch (const vxlib::imageio::MalformedImage& e) {
    CameraProfileResult r;
    r.error = std::string("malformed camera profile: ") + e.what();
    return r;
  }
}

} // namespace mgraw
