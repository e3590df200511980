// SPDX-License-Identifier: GPL-3.0-or-later
// Reading XMP, IPTC and orientation embedded in picture files through a bounds-checked reader.
#include "xmp/embedded_xmp.h"

#include "foundation/filetypes.h"
#include "foundation/input_file.h"
#include "foundation/text.h"
#include "xmp/namespaces.h"

namespace pm::xmp {

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr int kJpegMaxSteps = 65536;            // marker steps before a JPEG walk gives up
constexpr int kPngMaxChunks = 200000;           // chunks before a PNG walk gives up
constexpr uint32_t kMaxPngTextChunk = 4 * kMiB; // larger iTXt chunks are skipped unread
constexpr uint32_t kMaxPngExifChunk = 1 * kMiB;
constexpr uint64_t kMaxTiffValue = 4 * kMiB; // larger TIFF values are not read
constexpr uint32_t kMaxIfdEntries = 4096;    // IFD0 with more entries is not a TIFF we read
constexpr uint64_t kHeadWindow = 2 * kMiB;   // the bare packet search reads the first 2 MiB...
constexpr uint64_t kTailWindow = 1 * kMiB;   // ...and the last 1 MiB

// Positioned reads that fail instead of running past the end.
class ByteReader {
public:
  virtual ~ByteReader() = default;
  virtual uint64_t size() const = 0;
  // Fills out with exactly length bytes at offset; false when they are not all there.
  virtual bool read(uint64_t offset, uint64_t length, std::string& out) const = 0;

protected:
  bool inside(uint64_t offset, uint64_t length) const {
    return offset <= size() && length <= size() - offset;
  }
};

class MemoryReader : public ByteReader {
public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, uint64_t length, std::string& out) const override {
    if (!inside(offset, length)) return false;
    out.assign(bytes_.substr(offset, length));
    return true;
  }

private:
  std::string_view bytes_;
};

class FileReader : public ByteReader {
public:
  explicit FileReader(const pm::InputFile& file) : file_(file) {}
  uint64_t size() const override { return file_.size(); }
  bool read(uint64_t offset, uint64_t length, std::string& out) const override {
    if (!inside(offset, length)) return false;
    out.resize(length);
    // A short read (the file shrank) ends that structure.
    return file_.readAt(offset, out.data(), length) == static_cast<ssize_t>(length);
  }

private:
  const pm::InputFile& file_;
};

uint8_t byteAt(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}
uint16_t be16(std::string_view s, size_t i) {
  return static_cast<uint16_t>(byteAt(s, i) << 8 | byteAt(s, i + 1));
}
uint32_t be32(std::string_view s, size_t i) {
  return static_cast<uint32_t>(byteAt(s, i)) << 24 | static_cast<uint32_t>(byteAt(s, i + 1)) << 16 |
         static_cast<uint32_t>(byteAt(s, i + 2)) << 8 | byteAt(s, i + 3);
}

void acceptXMPPacket(std::string bytes, EmbeddedSourceRecord& record) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  if (!pm::text::isValidUtf8(bytes)) {
    record.xmpUnreadable = true;
    return;
  }
  record.xmpPacket = std::move(bytes);
}

// ---- TIFF -------------------------------------------------------------------------------

struct TiffOrder {
  bool little = true;
  uint16_t u16(std::string_view s, size_t i) const {
    return little ? static_cast<uint16_t>(byteAt(s, i) | byteAt(s, i + 1) << 8) : be16(s, i);
  }
  uint32_t u32(std::string_view s, size_t i) const {
    return little ? static_cast<uint32_t>(byteAt(s, i)) | static_cast<uint32_t>(byteAt(s, i + 1)) << 8 |
                        static_cast<uint32_t>(byteAt(s, i + 2)) << 16 |
                        static_cast<uint32_t>(byteAt(s, i + 3)) << 24
                  : be32(s, i);
  }
};

// Bytes per element of the TIFF 6.0 field types 1 to 12; 0 for anything else.
uint64_t tiffTypeSize(uint16_t type) {
  static constexpr uint8_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type <= 12 ? kSizes[type] : 0;
}

// The value of one 12-byte IFD entry, inline or at its offset.
bool readTiffValue(const ByteReader& reader, const TiffOrder& order, std::string_view entry,
                   std::string& out) {
  uint64_t unit = tiffTypeSize(order.u16(entry, 2));
  if (unit == 0) return false;
  uint64_t bytes = static_cast<uint64_t>(order.u32(entry, 4)) * unit; // at most 2^32 * 8: no overflow
  if (bytes < 1 || bytes > kMaxTiffValue) return false;
  if (bytes <= 4) {
    out.assign(entry.substr(8, bytes));
    return true;
  }
  return reader.read(order.u32(entry, 8), bytes, out);
}

bool parseTIFFDirectory(const ByteReader& reader, EmbeddedSourceRecord& record, bool full) {
  std::string head;
  if (!reader.read(0, 8, head)) return false;
  TiffOrder order;
  if (head.starts_with("II"))
    order.little = true;
  else if (head.starts_with("MM"))
    order.little = false;
  else
    return false;
  uint16_t magic = order.u16(head, 2);
  if (magic != 42 && magic != 0x55 && magic != 0x4F52 && magic != 0x5352) return false;
  uint32_t ifd0 = order.u32(head, 4);
  if (ifd0 < 8) return false;
  std::string countBytes;
  if (!reader.read(ifd0, 2, countBytes)) return false;
  uint16_t count = order.u16(countBytes, 0);
  if (count < 1 || count > kMaxIfdEntries) return false;
  std::string entries;
  if (!reader.read(static_cast<uint64_t>(ifd0) + 2, static_cast<uint64_t>(count) * 12, entries)) return false;

  bool iptcSeen = false;
  std::optional<std::string_view> photoshopEntry;
  std::string value;
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view entry = std::string_view(entries).substr(i * 12, 12);
    uint16_t tag = order.u16(entry, 0), type = order.u16(entry, 2);
    if (tag == 274) {
      uint32_t o = type == 3 ? order.u16(entry, 8) : type == 4 ? order.u32(entry, 8) : 0;
      if (o >= 1 && o <= 8) record.orientation = static_cast<int32_t>(o);
    }
    if (!full) continue;
    if (tag == 700) {
      if (readTiffValue(reader, order, entry, value))
        acceptXMPPacket(value, record);
      else
        record.xmpUnreadable = true;
    } else if (tag == 33723) {
      iptcSeen = true;
      if (readTiffValue(reader, order, entry, value))
        detail::parseIPTC(value, record);
      else
        record.iptcUsable = false;
    } else if (tag == 34377) {
      photoshopEntry = entry;
    }
  }
  if (full && !iptcSeen && photoshopEntry) {
    if (readTiffValue(reader, order, *photoshopEntry, value))
      detail::parsePhotoshopResources(value, record);
    else
      record.iptcUsable = false;
  }
  return true;
}

// ---- JPEG and PNG -----------------------------------------------------------------------

void scanJPEGSegments(const ByteReader& reader, EmbeddedSourceRecord& record) {
  static constexpr std::string_view kExif{"Exif\0\0", 6};
  static constexpr std::string_view kPhotoshop{"Photoshop 3.0\0", 14};
  uint64_t offset = 2;
  bool exifSeen = false, photoshopSeen = false;
  std::string header, payload;
  for (int step = 0; step < kJpegMaxSteps; ++step) {
    if (!reader.read(offset, 4, header)) return;
    uint8_t b0 = byteAt(header, 0), marker = byteAt(header, 1);
    if (b0 != 0xFF) return;
    if (marker == 0xFF) {
      offset += 1; // fill byte
      continue;
    }
    if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {
      offset += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return; // nothing after the image data starts
    uint16_t length = be16(header, 2);
    if (length < 2) return;
    uint64_t payloadLength = length - 2u;
    if (marker == 0xE1 || marker == 0xED) {
      if (!reader.read(offset + 4, payloadLength, payload)) return;
      std::string_view p = payload;
      if (marker == 0xE1 && p.starts_with(kExif)) {
        if (!exifSeen) {
          exifSeen = true;
          detail::parseTIFFMemory(p.substr(kExif.size()), record);
        }
      } else if (marker == 0xE1 && p.starts_with(ns::kJpegXmpSignature)) {
        if (!record.xmpPacket && !record.xmpUnreadable)
          acceptXMPPacket(std::string(p.substr(ns::kJpegXmpSignature.size())), record);
      } else if (marker == 0xE1 && p.starts_with(ns::kJpegExtendedXmpSignature)) {
        record.hasExtendedXMP = true;
      } else if (marker == 0xED && p.starts_with(kPhotoshop)) {
        if (!photoshopSeen) {
          photoshopSeen = true;
          detail::parsePhotoshopResources(p.substr(kPhotoshop.size()), record);
        } else {
          // Two Photoshop blocks disagree about which keywords are the photo's.
          record.iptcUsable = false;
          record.keywords.clear();
          record.caption.reset();
        }
      }
    } else if (payloadLength > reader.size() || offset + 4 > reader.size() - payloadLength) {
      return; // the segment runs past the end of the file
    }
    offset += 4 + payloadLength;
  }
}

void readPngXmpChunk(std::string_view data, EmbeddedSourceRecord& record) {
  size_t nul = data.find('\0');
  if (nul == std::string_view::npos || data.substr(0, nul) != ns::kPngXmpKeyword) return;
  if (data.size() - nul - 1 < 2) return;
  uint8_t compressed = byteAt(data, nul + 1);
  size_t language = nul + 3; // after the flag and the (ignored) method byte
  size_t nul2 = data.find('\0', language);
  size_t nul3 = nul2 == std::string_view::npos ? nul2 : data.find('\0', nul2 + 1);
  if (compressed != 0 || nul3 == std::string_view::npos) {
    record.xmpUnreadable = true;
    return;
  }
  if (!record.xmpPacket) acceptXMPPacket(std::string(data.substr(nul3 + 1)), record);
}

void scanPNGChunks(const ByteReader& reader, EmbeddedSourceRecord& record) {
  uint64_t offset = 8;
  std::string header, data;
  for (int chunk = 0; chunk < kPngMaxChunks; ++chunk) {
    if (!reader.read(offset, 8, header) || reader.size() - offset < 12) return;
    uint32_t length = be32(header, 0);
    std::string_view type = std::string_view(header).substr(4, 4);
    uint64_t end = offset + 12 + length;
    if (end > reader.size()) return;
    if (type == "IEND") return;
    if (type == "iTXt" && length <= kMaxPngTextChunk) {
      if (!reader.read(offset + 8, length, data)) return;
      readPngXmpChunk(data, record);
    } else if (type == "eXIf" && length <= kMaxPngExifChunk) {
      if (!reader.read(offset + 8, length, data)) return;
      detail::parseTIFFMemory(data, record);
    }
    offset = end;
  }
}

// The first "<x:xmpmeta" ... "</x:xmpmeta>" in a window of the file.
bool scanForPacket(const ByteReader& reader, uint64_t offset, uint64_t length, EmbeddedSourceRecord& record) {
  static constexpr std::string_view kOpen = "<x:xmpmeta", kClose = "</x:xmpmeta>";
  std::string window;
  if (!reader.read(offset, length, window)) return false;
  size_t start = window.find(kOpen);
  if (start == std::string::npos) return false;
  size_t end = window.find(kClose, start + kOpen.size());
  if (end == std::string::npos) return false;
  acceptXMPPacket(window.substr(start, end + kClose.size() - start), record);
  return true;
}

EmbeddedSourceRecord readFrom(const ByteReader& reader) {
  const uint64_t size = reader.size();
  std::string first;
  reader.read(0, std::min<uint64_t>(size, 8), first);
  EmbeddedSourceRecord record;
  if (first.size() >= 2 && byteAt(first, 0) == 0xFF && byteAt(first, 1) == 0xD8) {
    record.kind = ContainerKind::jpeg;
    record.orientation = 1; // an Exif block may say otherwise
    scanJPEGSegments(reader, record);
    return record;
  }
  if (first == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
    record.kind = ContainerKind::png;
    scanPNGChunks(reader, record);
    return record;
  }
  if (first.size() >= 4 && (first.starts_with("II") || first.starts_with("MM"))) {
    EmbeddedSourceRecord tiff;
    tiff.kind = ContainerKind::tiff;
    if (parseTIFFDirectory(reader, tiff, true)) {
      if (!tiff.orientation) tiff.orientation = 1;
      return tiff;
    }
  }
  record.kind = ContainerKind::other;
  uint64_t head = std::min(size, kHeadWindow);
  if (!scanForPacket(reader, 0, head, record) && size > head) {
    uint64_t tail = std::min(size - kHeadWindow, kTailWindow);
    scanForPacket(reader, size - tail, tail, record);
  }
  return record;
}

} // namespace

namespace detail {

bool parseTIFFMemory(std::string_view bytes, EmbeddedSourceRecord& record) {
  return parseTIFFDirectory(MemoryReader(bytes), record, false);
}

void parsePhotoshopResources(std::string_view bytes, EmbeddedSourceRecord& record) {
  if (bytes.size() < 12) return;
  size_t offset = 0;
  for (;;) {
    // "8BIM", id (2), name (length byte + text, padded to even), size (4), data (padded to even).
    if (bytes.size() - offset < 7 || bytes.substr(offset, 4) != "8BIM") {
      record.iptcUsable = false;
      return;
    }
    uint16_t id = be16(bytes, offset + 4);
    size_t nameField = 1 + byteAt(bytes, offset + 6);
    nameField += nameField % 2;
    size_t sizeAt = offset + 6 + nameField;
    if (bytes.size() < 4 || sizeAt > bytes.size() - 4) {
      record.iptcUsable = false;
      return;
    }
    uint64_t dataSize = be32(bytes, sizeAt);
    size_t dataAt = sizeAt + 4;
    if (dataSize > bytes.size() - dataAt) {
      record.iptcUsable = false;
      return;
    }
    if (id == 0x0404) {
      parseIPTC(bytes.substr(dataAt, dataSize), record);
      return;
    }
    uint64_t next = dataAt + dataSize + dataSize % 2;
    if (next > bytes.size() || bytes.size() - next < 12) return;
    offset = next;
  }
}

void parseIPTC(std::string_view bytes, EmbeddedSourceRecord& record) {
  std::vector<std::string_view> keywords;
  std::optional<std::string_view> caption;
  bool utf8Declared = false;
  size_t offset = 0;
  bool ok = true;
  while (bytes.size() - offset >= 5) {
    if (byteAt(bytes, offset) != 0x1C) {
      // Only trailing fill may follow the last dataset.
      ok = bytes.substr(offset).find_first_not_of('\0') == std::string_view::npos;
      break;
    }
    uint8_t recordNumber = byteAt(bytes, offset + 1), dataset = byteAt(bytes, offset + 2);
    uint16_t length = be16(bytes, offset + 3);
    if (length & 0x8000 || length > bytes.size() - offset - 5) {
      ok = false; // extended lengths are not used for text; data past the end is broken
      break;
    }
    std::string_view data = bytes.substr(offset + 5, length);
    if (recordNumber == 1 && dataset == 90 && data == "\x1B%G")
      utf8Declared = true;
    else if (recordNumber == 2 && dataset == 25)
      keywords.push_back(data);
    else if (recordNumber == 2 && dataset == 120)
      caption = data;
    offset += 5 + length;
  }
  auto convert = [&](std::string_view value, std::string& out) {
    if (pm::text::isValidUtf8(value))
      out.assign(value);
    else if (utf8Declared)
      return false;
    else
      out = pm::text::latin1ToUtf8(value);
    return true;
  };
  std::vector<std::string> converted;
  std::optional<std::string> captionText;
  for (auto k : keywords) {
    if (k.empty() || !ok) continue;
    std::string text;
    if (!convert(k, text))
      ok = false;
    else
      converted.push_back(std::move(text));
  }
  if (ok && caption && !caption->empty()) {
    std::string text;
    if (!convert(*caption, text))
      ok = false;
    else
      captionText = std::move(text);
  }
  if (!ok) {
    record.iptcUsable = false;
    return;
  }
  record.keywords = std::move(converted);
  record.caption = std::move(captionText);
}

EmbeddedSourceRecord readRecordFromMemory(std::string_view bytes) {
  return readFrom(MemoryReader(bytes));
}

} // namespace detail

std::optional<EmbeddedSourceRecord> EmbeddedXMP::readRecord(const std::string& path) {
  // A folder, FIFO, socket or device is refused at once; no wait for a writer.
  const pm::InputFile file = pm::InputFile::open(path);
  if (!file.valid() || file.size() == 0) return std::nullopt;
  return readFrom(FileReader(file));
}

} // namespace pm::xmp
