// SPDX-License-Identifier: GPL-3.0-or-later
// DNG file structure: buffered output, directory serialisation, header, camera names,
// metadata copies, XMP and the closing write of EXIF, GPS and IFD0.
#include "fennic_ffi/dng_file.h"

#include "fennic_ffi/dng_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fennic {

namespace {

// TIFF offsets are 32 bits: the file must stay below 4 GiB.
constexpr uint64_t kMaxTiffOffset = 0xFFFFFFFFull;

// Writes the low 16 bits of v, low byte first, to match the "II" byte order that dng_create puts
// in the header.
void appendLe16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void appendLe32(std::vector<uint8_t>& o, uint32_t v) {
  for (int k = 0; k < 4; ++k) o.push_back(uint8_t(v >> (8 * k)));
}

} // namespace

// fp_ is still set here only when finish() did not get as far as closing it, as after a failed
// write. Bytes waiting in buffer_ are then dropped, and the partial file stays on disk.
DngFile::~DngFile() {
  if (fp_) std::fclose(fp_);
}

// Keeps only the first message, because later failures are usually consequences of it. A caller
// that carries on after a failure has to clear `error` itself, as the mosaic writer does. The
// result is false so that callers can return it directly.
bool DngFile::fail(const std::string& why) {
  if (error.empty()) error = why;
  return false;
}

bool DngFile::open(const std::string& path) {
  // O_NONBLOCK: a FIFO without a reader is refused at once instead of blocking the call.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return fail(std::string("cannot create file: ") + std::strerror(errno));
  // O_NONBLOCK was wanted only for the open itself. It is cleared again so that later writes to a
  // pipe wait for the reader instead of failing when the pipe is full.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !(fp_ = fdopen(fd, "wb"))) {
    ::close(fd);
    return fail(std::string("cannot create file: ") + std::strerror(errno));
  }
  std::setvbuf(fp_, nullptr, _IONBF, 0); // our own buffer does the batching
  buffer_.reserve(kDngWriteBuffer);
  position_ = 0;
  return true;
}

// On success buffer_ is empty but keeps its capacity. position_ stays as it is, since write()
// already counted these bytes.
bool DngFile::flushBuffer() {
  if (!fp_) return fail("file not open");
  if (!buffer_.empty()) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), fp_) != buffer_.size())
      return fail(std::string("write failed: ") + std::strerror(errno));
    buffer_.clear();
  }
  return true;
}

// Fills buffer_ to exactly kDngWriteBuffer before each flush. With 8000 bytes waiting, a 500-byte
// write adds 192, flushes 8192 and leaves 308 in the buffer. A size of 0 succeeds without touching
// data, which writeDirectory relies on when it has no out-of-line values.
bool DngFile::write(const void* data, size_t size) {
  if (!fp_) return fail("file not open");
  if (position_ + size > kMaxTiffOffset) return fail("file too large for TIFF offsets");
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const size_t room = kDngWriteBuffer - buffer_.size();
    const size_t n = size < room ? size : room;
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    size -= n;
    // Counts buffered bytes too, so position() is the offset the next byte will have in the file,
    // flushed or not.
    position_ += n;
    if (buffer_.size() == kDngWriteBuffer && !flushBuffer()) return false;
  }
  return true;
}

bool DngFile::align4() {
  static const uint8_t zeros[4] = {};
  // At position 10 this gives 2. At position 12 the inner term gives 4, which the outer remainder
  // turns into 0.
  const size_t pad = size_t((4 - position_ % 4) % 4);
  return pad == 0 || write(zeros, pad);
}

// The flush puts the target bytes in the file and keeps buffered data from landing at the wrong
// place. The closing seek to the end lets appending go on, and position_ is unchanged because
// nothing is added.
bool DngFile::patch(uint64_t at, const void* data, size_t size) {
  if (!flushBuffer()) return false;
  if (std::fseek(fp_, long(at), SEEK_SET) != 0 || std::fwrite(data, 1, size, fp_) != size ||
      std::fseek(fp_, 0, SEEK_END) != 0)
    return fail(std::string("seek or write failed: ") + std::strerror(errno));
  return true;
}

bool DngFile::finish() {
  if (!flushBuffer()) return false;
  // The file is closed even if the flush failed, and fp_ is then cleared so that the destructor
  // does not close it a second time. Any later write() reports "file not open".
  const bool flushed = std::fflush(fp_) == 0;
  const bool closed = std::fclose(fp_) == 0;
  fp_ = nullptr;
  if (!flushed || !closed) return fail(std::string("close failed: ") + std::strerror(errno));
  return true;
}

// Builds the entry table and the out-of-line values in two buffers, so each value's offset is
// known before anything is written. Offsets held by the entries must be final by now, because the
// directory is not revisited.
bool writeDirectory(DngFile& file, const DngDirectory& dir, uint32_t* offset) {
  if (!file.align4()) return false;
  const uint64_t start = file.position();
  const size_t n = dir.size();
  // The values follow the 2-byte count, the 12-byte entries and the 4-byte next pointer. A
  // directory of 3 entries at offset 8 has its values from 8 + 2 + 36 + 4 = 50.
  uint64_t valuesAt = start + 2 + 12 * uint64_t(n) + 4;
  std::vector<uint8_t> head, values;
  appendLe16(head, uint32_t(n));
  for (const auto& [t, e] : dir.entries()) {
    appendLe16(head, t);
    appendLe16(head, e.type);
    appendLe32(head, e.count);
    // TIFF stores a value of up to 4 bytes in the entry itself, left-justified and zero-padded.
    // Anything longer is replaced by its file offset.
    if (e.bytes.size() <= 4) {
      std::vector<uint8_t> inl(e.bytes);
      inl.resize(4, 0);
      head.insert(head.end(), inl.begin(), inl.end());
    } else {
      const uint64_t at = valuesAt + values.size();
      if (at > kMaxTiffOffset) return file.fail("file too large for TIFF offsets");
      appendLe32(head, uint32_t(at));
      values.insert(values.end(), e.bytes.begin(), e.bytes.end());
      if (values.size() % 2) values.push_back(0); // values start on word boundaries
    }
  }
  appendLe32(head, 0); // no next directory
  if (!file.write(head.data(), head.size()) || !file.write(values.data(), values.size())) return false;
  if (offset) *offset = uint32_t(start);
  return true;
}

// Must be the first write, so that the header lands at offset 0. Bytes 4 to 7 are the IFD0 offset,
// left at zero until dng_close patches it.
bool dng_create(DngFile& file) {
  const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  if (!file.write(header, sizeof header)) return false;
  dng_set_tag(file.ifd0, tag::kDngVersion, kTypeByte, {1, 6, 0, 0});
  dng_set_tag(file.ifd0, tag::kDngBackwardVersion, kTypeByte, {1, 4, 0, 0});
  dng_set_bytes(file.exif, tag::kExifVersion, kTypeUndefined, {'0', '2', '2', '0'});
  return true;
}

// Nothing reaches the file here. The directory lives in memory until dng_finish_subifd, so image
// data can be written in between and its offsets recorded in it.
DngSubIfd dng_new_subifd(DngFile&, uint32_t newSubFileType) {
  DngSubIfd sub;
  dng_set_tag(sub.dir, tag::kNewSubFileType, kTypeLong, {newSubFileType});
  return sub;
}

// The order of these calls is the order of the offsets in the SubIFDs tag. A sub-directory that
// never gets here is not referenced by the file.
bool dng_finish_subifd(DngFile& file, DngSubIfd& sub) {
  uint32_t offset = 0;
  if (!writeDirectory(file, sub.dir, &offset)) return false;
  file.subIfdOffsets.push_back(offset);
  return true;
}

bool dng_set_camera(DngFile& file, const DngRawImage& image) {
  add_ascii_entry(file.ifd0, tag::kMake, image.make);
  add_ascii_entry(file.ifd0, tag::kModel, image.model);
  set_unique_camera_model(file.ifd0, image.make + " " + image.model);
  return true;
}

namespace {

// IFD0 facts copied from the source.
constexpr uint16_t kIfd0Facts[] = {274, 306, 33432, 315, 50736, 50781};
// EXIF facts copied from the source.
constexpr uint16_t kExifFacts[] = {33437, 37378, 37379, 37380, 34866, 34855, 33434, 34867, 34864, 34850,
                                   34858, 36867, 36868, 36880, 36881, 36882, 37520, 37521, 37522, 37377,
                                   37381, 37382, 37383, 37384, 37385, 37386, 37393, 40961, 37387, 41986,
                                   41987, 41990, 41996, 42032, 42033, 42037, 42034, 42035, 42036, 37510};
// GPS tags 0..31 are copied.
constexpr uint16_t kLastGpsTag = 31;

} // namespace

// Tags the source lacks are skipped, leaving whatever the file's directories already hold. The
// IFD0 list includes orientation (274), which is why the mosaic writer tests for that tag
// afterwards.
bool dng_set_metadata(DngFile& file, const DngMetadata& metadata) {
  for (uint16_t t : kIfd0Facts)
    if (const DngEntry* e = metadata.ifd0.find(t)) file.ifd0.set(*e);
  for (uint16_t t : kExifFacts)
    if (const DngEntry* e = metadata.exif.find(t)) file.exif.set(*e);
  for (uint16_t t = 0; t <= kLastGpsTag; ++t)
    if (const DngEntry* e = metadata.gps.find(t)) file.gps.set(*e);
  return true;
}

// An empty packet is an error rather than a no-op, so callers check that they have one first.
bool dng_set_xmp(DngFile& file, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return file.fail("empty XMP packet");
  dng_set_bytes(file.ifd0, tag::kXmp, kTypeByte, bytes);
  return true;
}

// Directories are written from the leaves up: EXIF, GPS and the sub-directories must have offsets
// before IFD0, which stores them, is serialised. Tags set on any directory after this call have no
// effect.
bool dng_close(DngFile& file) {
  uint32_t exifOffset = 0;
  if (!writeDirectory(file, file.exif, &exifOffset)) return false;
  dng_set_tag(file.ifd0, tag::kExifIfd, kTypeLong, {exifOffset});
  if (!file.gps.empty()) {
    uint32_t gpsOffset = 0;
    if (!writeDirectory(file, file.gps, &gpsOffset)) return false;
    dng_set_tag(file.ifd0, tag::kGpsIfd, kTypeLong, {gpsOffset});
  } else {
    file.ifd0.remove(tag::kGpsIfd); // never leave a pointer into another file
  }
  if (!file.subIfdOffsets.empty()) {
    std::vector<int64_t> offsets(file.subIfdOffsets.begin(), file.subIfdOffsets.end());
    dng_set_tag(file.ifd0, tag::kSubIfds, kTypeLong, offsets);
  } else {
    file.ifd0.remove(tag::kSubIfds);
  }
  uint32_t ifd0Offset = 0;
  if (!writeDirectory(file, file.ifd0, &ifd0Offset)) return false;
  uint8_t le[4];
  for (int k = 0; k < 4; ++k) le[k] = uint8_t(ifd0Offset >> (8 * k));
  // Until this patch the header points to no directory, so it comes last, once everything it leads
  // to has been written.
  if (!file.patch(4, le, 4)) return false;
  return file.finish();
}

} // namespace fennic
