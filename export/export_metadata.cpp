// SPDX-License-Identifier: GPL-3.0-or-later
// An export's metadata carry-over through Exiv2, with the fallback to the program's own readers.
#include "export/export_metadata.h"

#include "foundation/fail.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/rational.h"
#include "model/image_metadata_slot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include <exiv2/exiv2.hpp>

namespace pm::exportsvc {

namespace {

using pm::fail;
using pm::model::ImageMetadataRecord;

std::atomic<MetadataFaultHook> faultHook{nullptr};

bool faulted(MetadataStep step, const std::string& source) {
  const MetadataFaultHook hook = faultHook.load();
  return hook && hook(step, source);
}

// Which items of a source block travel.
enum class CopyMode { ListedTiffTags, ExifExceptListed, Everything };

// IFD0 texts that describe the photo rather than the file: DocumentName, ImageDescription, Make,
// Model, Software, DateTime, Artist, HostComputer, Copyright.
constexpr uint16_t kListedTiffTags[] = {269, 270, 271, 272, 305, 306, 315, 316, 33432};
// EXIF items that describe the source file's own encoding or the camera's private data:
// MakerNote, ColorSpace, PixelXDimension, PixelYDimension, the interoperability pointer, Padding,
// OffsetSchema.
constexpr uint16_t kUnlistedExifTags[] = {37500, 40961, 40962, 40963, 40965, 59932, 59933};

// The source blocks, by Exiv2's group of the key, and what of each is copied.
struct BlockRule {
  const char* group;
  CopyMode mode;
  bool countsAsExif; // its items count towards the EXIF total
};
constexpr BlockRule kBlocks[] = {
    {"Image", CopyMode::ListedTiffTags, false},
    {"Photo", CopyMode::ExifExceptListed, true},
    {"GPSInfo", CopyMode::Everything, false},
};

bool passes(CopyMode mode, uint16_t tag) {
  const auto in = [tag](const auto& list) {
    return std::find(std::begin(list), std::end(list), tag) != std::end(list);
  };
  switch (mode) {
  case CopyMode::ListedTiffTags:
    return in(kListedTiffTags);
  case CopyMode::ExifExceptListed:
    return !in(kUnlistedExifTags);
  default:
    return true;
  }
}

// Exiv2's XMP toolkit is set up once, with a lock, so that threads may encode packets at once;
// its warnings are not printed.
void prepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    static std::mutex* xmpMutex = new std::mutex;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(
        [](void* data, bool lock) {
          auto* m = static_cast<std::mutex*>(data);
          if (lock)
            m->lock();
          else
            m->unlock();
        },
        xmpMutex);
  });
}

// What travels into the exported file.
struct Carried {
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
};

// ---- The fallback: a fixed list of tags from the program's metadata record ----

struct RecordWriter {
  Exiv2::ExifData& exif;
  int32_t counted = 0;

  Exiv2::ExifKey key(const char* group, uint16_t tag) { return Exiv2::ExifKey(tag, group); }
  bool text(const char* group, uint16_t tag, const std::string& value) {
    if (value.empty()) return false;
    Exiv2::AsciiValue v(value);
    exif.add(key(group, tag), &v);
    return true;
  }
  bool ushort(const char* group, uint16_t tag, std::optional<int32_t> value) {
    if (!value) return false;
    Exiv2::UShortValue v;
    v.value_.push_back(uint16_t(std::clamp<int32_t>(*value, 0, 65535)));
    exif.add(key(group, tag), &v);
    return true;
  }
  bool rational(const char* group, uint16_t tag, std::optional<double> value) {
    if (!value) return false;
    Exiv2::URationalValue v;
    v.value_.push_back(urational(*value));
    exif.add(key(group, tag), &v);
    return true;
  }
  static Exiv2::URational urational(double value) {
    const uint64_t packed = pm::unsignedRationalOf(value);
    return {uint32_t(packed & 0xFFFFFFFFu), uint32_t(packed >> 32)};
  }
  // Degrees, minutes and seconds of the absolute value.
  void coordinate(uint16_t tag, double value) {
    const double x = std::fabs(value);
    const double degrees = std::floor(x);
    const double minutes = std::floor((x - degrees) * 60);
    const double seconds = ((x - degrees) * 60 - minutes) * 60;
    Exiv2::URationalValue v;
    for (double part : {degrees, minutes, seconds}) v.value_.push_back(urational(part));
    exif.add(key("GPSInfo", tag), &v);
  }
  void countIf(bool written) { counted += written ? 1 : 0; }
};

int32_t writeMetadataRecord(Exiv2::ExifData& exif, const ImageMetadataRecord& r) {
  RecordWriter w{exif};
  const pm::model::TiffBlock& t = r.tiff;
  w.text("Image", 270, t.imageDescription);
  w.text("Image", 271, t.make);
  w.text("Image", 272, t.model);
  w.text("Image", 305, t.software);
  w.text("Image", 306, t.dateTime);
  w.text("Image", 315, t.artist);
  w.text("Image", 33432, t.copyright);

  const pm::model::ExifBlock& e = r.exif;
  w.countIf(w.rational("Photo", 33434, e.exposureTime));
  w.countIf(w.rational("Photo", 33437, e.fNumber));
  w.countIf(w.ushort("Photo", 34850, e.exposureProgram));
  w.countIf(
      w.ushort("Photo", 34855,
               e.isoSpeedRatings.empty() ? std::nullopt : std::optional<int32_t>(e.isoSpeedRatings[0])));
  w.countIf(w.text("Photo", 36867, e.dateTimeOriginal));
  w.countIf(w.text("Photo", 36868, e.dateTimeDigitized));
  w.countIf(w.text("Photo", 36881, e.offsetTimeOriginal));
  w.countIf(w.rational("Photo", 37378, e.apertureValue));
  if (e.exposureBiasValue && std::isfinite(*e.exposureBiasValue)) {
    const double hundredths = std::clamp(std::round(*e.exposureBiasValue * 100), -2147483647.0, 2147483647.0);
    Exiv2::RationalValue v;
    v.value_.push_back(Exiv2::Rational(int32_t(hundredths), 100));
    exif.add(w.key("Photo", 37380), &v);
    w.countIf(true);
  }
  w.countIf(w.ushort("Photo", 37383, e.meteringMode));
  w.countIf(w.ushort("Photo", 37385, e.flash));
  w.countIf(w.rational("Photo", 37386, e.focalLength));
  w.countIf(w.text("Photo", 37521, e.subsecTimeOriginal));
  w.countIf(w.ushort("Photo", 41986, e.exposureMode));
  w.countIf(w.ushort("Photo", 41987, e.whiteBalance));
  w.countIf(w.ushort("Photo", 41989, e.focalLenIn35mmFilm));
  w.countIf(w.text("Photo", 42032, e.cameraOwnerName));
  w.countIf(w.text("Photo", 42033, e.bodySerialNumber));
  if (e.lensSpecification.size() == 4) {
    Exiv2::URationalValue v;
    for (double part : e.lensSpecification) v.value_.push_back(RecordWriter::urational(part));
    exif.add(w.key("Photo", 42034), &v);
    w.countIf(true);
  }
  w.countIf(w.text("Photo", 42035, e.lensMake));
  w.countIf(w.text("Photo", 42036, e.lensModel));
  w.countIf(w.text("Photo", 42037, e.lensSerialNumber));

  const pm::model::GpsBlock& g = r.gps;
  if (g.latitude && g.longitude) {
    w.text("GPSInfo", 1, !g.latitudeRef.empty() ? g.latitudeRef : (*g.latitude < 0 ? "S" : "N"));
    w.coordinate(2, *g.latitude);
    w.text("GPSInfo", 3, !g.longitudeRef.empty() ? g.longitudeRef : (*g.longitude < 0 ? "W" : "E"));
    w.coordinate(4, *g.longitude);
    if (g.altitude) {
      Exiv2::DataValue ref(Exiv2::unsignedByte);
      const uint8_t below = uint8_t(g.altitudeRef ? *g.altitudeRef : (*g.altitude < 0 ? 1 : 0));
      ref.read(&below, 1);
      exif.add(w.key("GPSInfo", 5), &ref);
      w.rational("GPSInfo", 6, std::fabs(*g.altitude));
    }
    w.text("GPSInfo", 29, g.dateStamp);
  }
  return w.counted;
}

// The source's metadata, read by Exiv2 and filtered block by block; false when it read no IFD0,
// EXIF or GPS item. exifCount receives the EXIF items copied.
bool readWithExiv2(const std::string& source, Carried& carried, int32_t& exifCount) {
  exifCount = 0;
  if (faulted(MetadataStep::Read, source)) return false;
  bool any = false;
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(source, false);
    if (!image.get()) return false;
    image->readMetadata();
    for (const Exiv2::Exifdatum& datum : image->exifData()) {
      for (const BlockRule& block : kBlocks) {
        if (datum.groupName() != block.group || !passes(block.mode, datum.tag())) continue;
        carried.exif.add(datum);
        any = true;
        if (block.countsAsExif) ++exifCount;
      }
    }
    carried.iptc = image->iptcData();
  } catch (const std::exception&) {
    // A source Exiv2 does not read gives the fallback.
    carried = Carried{};
    exifCount = 0;
    return false;
  }
  return any;
}

// Everything the exported file carries, tags of the exported picture included.
Carried gather(const std::string& source, const ExportedFrame& frame) {
  Carried carried;
  int32_t exifCount = 0;
  if (!readWithExiv2(source, carried, exifCount)) {
    carried.exif.clear();
    std::optional<ImageMetadataRecord> record = pm::model::slotReadImageMetadata(source);
    if (!record) {
      ImageMetadataRecord properties;
      if (vxlib::imageio::readProperties(source, properties, nullptr)) record = std::move(properties);
    }
    if (record) exifCount += writeMetadataRecord(carried.exif, *record);
  }
  carried.exif["Exif.Image.Orientation"] = uint16_t(1);
  if (exifCount > 0) {
    carried.exif["Exif.Photo.PixelXDimension"] = uint32_t(std::max(frame.width, 0));
    carried.exif["Exif.Photo.PixelYDimension"] = uint32_t(std::max(frame.height, 0));
    carried.exif["Exif.Photo.ColorSpace"] = uint16_t(frame.isSRGB ? 1 : 65535);
  }
  return carried;
}

bool carriesIptcAsXmp(FormatId format) {
  return format == FormatId::png || format == FormatId::jpeg2000;
}

} // namespace

bool copyMetadata(const std::string& source, FormatId format, const ExportedFrame& frame,
                  std::string& encoded, std::string* error) {
  return copyMetadata(source, format, frame, encoded, encoded, error);
}

bool copyMetadata(const std::string& source, FormatId format, const ExportedFrame& frame,
                  const std::string& encoded, std::string& withMetadata, std::string* error) {
  return copyMetadata(
      source, format, frame, encoded, [&](std::string_view file) { withMetadata.assign(file); }, error);
}

bool copyMetadata(const std::string& source, FormatId format, const ExportedFrame& frame,
                  const std::string& encoded, const std::function<void(std::string_view file)>& use,
                  std::string* error) {
  prepareExiv2();
  const Carried carried = gather(source, frame);
  if (faulted(MetadataStep::Write, source)) return fail(error, "the metadata write was refused");
  try {
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.data()), long(encoded.size()));
    if (!image.get()) return fail(error, "Exiv2 does not write this format");
    image->readMetadata();
    // The file's own tags (a TIFF's structure, the encoder's orientation) stay; the carried ones
    // are set over them.
    Exiv2::ExifData& exif = image->exifData();
    for (const Exiv2::Exifdatum& datum : carried.exif) exif[datum.key()] = datum.value();
    if (carriesIptcAsXmp(format)) {
      if (!carried.iptc.empty()) {
        Exiv2::XmpData xmp = image->xmpData();
        Exiv2::copyIptcToXmp(carried.iptc, xmp);
        image->setXmpData(xmp);
      }
    } else {
      image->setIptcData(carried.iptc);
    }
    image->writeMetadata();
    // Read back through the memory file's own buffer: a full-size TIFF is tens of megabytes, and
    // every copy of it one more.
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) return fail(error, "the file with its metadata could not be read back");
    const long size = io.size();
    const Exiv2::byte* data = size > 0 ? io.mmap() : nullptr;
    if (!data) {
      io.close();
      return fail(error, "the file with its metadata could not be read back");
    }
    use(std::string_view(reinterpret_cast<const char*>(data), size_t(size)));
    io.munmap();
    io.close();
  } catch (const std::exception& e) {
    return fail(error, e.what());
  }
  return true;
}

bool avifMetadata(const std::string& source, const ExportedFrame& frame, std::string& exif, std::string& xmp,
                  std::string* error) {
  prepareExiv2();
  const Carried carried = gather(source, frame);
  if (faulted(MetadataStep::Write, source)) return fail(error, "the metadata write was refused");
  try {
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, carried.exif);
    exif.assign(blob.begin(), blob.end());
    xmp.clear();
    if (!carried.iptc.empty()) {
      Exiv2::XmpData data;
      Exiv2::copyIptcToXmp(carried.iptc, data);
      if (Exiv2::XmpParser::encode(xmp, data) != 0) return fail(error, "the XMP packet could not be written");
    }
  } catch (const std::exception& e) {
    return fail(error, e.what());
  }
  return true;
}

bool tiffMetadata(const std::string& source, const ExportedFrame& frame, std::string& structure,
                  std::string* error) {
  prepareExiv2();
  structure.clear();
  const Carried carried = gather(source, frame);
  if (faulted(MetadataStep::Write, source)) return fail(error, "the metadata write was refused");
  try {
    // Exiv2's own TIFF writing of the metadata, with no picture to rewrite around it.
    Exiv2::MemIo io;
    Exiv2::TiffParser::encode(io, nullptr, 0, Exiv2::littleEndian, carried.exif, carried.iptc,
                              Exiv2::XmpData());
    if (io.size() > 0 && io.seek(0, Exiv2::BasicIo::beg) == 0) {
      Exiv2::DataBuf bytes = io.read(long(io.size()));
      structure.assign(reinterpret_cast<const char*>(bytes.pData_), size_t(bytes.size_));
    }
  } catch (const std::exception& e) {
    structure.clear();
    return fail(error, e.what());
  }
  return true;
}

void setMetadataFaultHook(MetadataFaultHook hook) {
  faultHook.store(hook);
}

} // namespace pm::exportsvc
