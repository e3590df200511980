// SPDX-License-Identifier: GPL-3.0-or-later
// Huge blank test pictures written row by row with libpng and libtiff, and memory high-water marks.
#include "tests/support/large_images.h"

#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <vector>

namespace pm::test {

namespace {

// Every row of a blank picture is the same, so one deflated run of rows, repeated, stands for all
// of them: only the first copy is ever compressed, and making a file of gigapixels takes a moment.

// A raw deflate stream of `bytes`, with no history before it and ending byte-aligned without a
// final block, so copies of it may follow one another.
std::vector<uint8_t> deflateAlone(const std::vector<uint8_t>& bytes) {
  // The braces zero the allocator fields, which makes zlib use its own memory functions.
  z_stream z{};
  // The negative window bits ask for raw deflate data without header or checksum; repeatedZlib
  // adds both once, around all the copies.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflate is called just once below, with no loop to hand it more room, so the buffer has to
  // take the whole result; the 16 spare bytes are for what the flush adds.
  std::vector<uint8_t> out(deflateBound(&z, bytes.size()) + 16);
  z.next_in = const_cast<uint8_t*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // A full flush ends on a byte boundary and forgets the history. Z_FINISH would mark the last
  // block as final, and a decoder would stop after the first copy.
  deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// The zlib stream of `copies` copies of `run` followed by `tail`.
std::vector<uint8_t> repeatedZlib(const std::vector<uint8_t>& run, uint64_t copies,
                                  const std::vector<uint8_t>& tail) {
  // The zlib header comes first, because deflateAlone leaves it out.
  std::vector<uint8_t> out = {0x78, 0xDA};
  const std::vector<uint8_t> packedRun = deflateAlone(run);
  const uLong runSum = adler32(1, run.data(), static_cast<uInt>(run.size()));
  // Adler-32 of no bytes is 1, so the sum is also right when no copy is added.
  uLong sum = 1;
  for (uint64_t i = 0; i < copies; ++i) {
    out.insert(out.end(), packedRun.begin(), packedRun.end());
    // The sum of the joined data follows from the two sums and the length of the second part, so
    // the run's bytes are read for their checksum only once.
    sum = adler32_combine(sum, runSum, static_cast<z_off_t>(run.size()));
  }
  if (!tail.empty()) {
    const std::vector<uint8_t> packedTail = deflateAlone(tail);
    out.insert(out.end(), packedTail.begin(), packedTail.end());
    sum = adler32(sum, tail.data(), static_cast<uInt>(tail.size()));
  }
  const uint8_t last[] = {0x03, 0x00}; // an empty final block
  out.insert(out.end(), last, last + 2);
  // The checksum closes the stream with its highest byte first: 0x11223344 is stored as 11 22 33
  // 44.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(sum >> shift));
  return out;
}

} // namespace

namespace {
// Rows of filter type 0 followed by width pixels of RGBA `pixel`.
std::vector<uint8_t> pngRows(size_t rows, uint32_t width, const uint8_t (&pixel)[4]) {
  const size_t rowBytes = static_cast<size_t>(width) * 4 + 1;
  // The zero fill already sets the filter byte at the start of each row; the loops write only the
  // pixels after it.
  std::vector<uint8_t> out(rowBytes * rows, 0);
  for (size_t r = 0; r < rows; ++r)
    for (size_t x = 0; x < width; ++x)
      std::copy(pixel, pixel + 4, out.begin() + static_cast<std::ptrdiff_t>(r * rowBytes + 1 + x * 4));
  return out;
}

bool writeUniformPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t (&pixel)[4]);
} // namespace

bool writeBlankPng(const std::string& path, uint32_t width, uint32_t height) {
  const uint8_t zero[4] = {0, 0, 0, 0};
  return writeUniformPng(path, width, height, zero);
}

bool writeGreyPng(const std::string& path, uint32_t width, uint32_t height, uint8_t level) {
  const uint8_t grey[4] = {level, level, level, 255};
  return writeUniformPng(path, width, height, grey);
}

namespace {
bool writeUniformPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t (&pixel)[4]) {
  const size_t rowBytes = static_cast<size_t>(width) * 4 + 1;
  // A run is as many whole rows as fit in 8 MiB, and at least one when a single row is larger. A
  // width of 8000 gives rows of 32001 bytes, so 262 rows per run.
  const uint32_t rowsPerRun = static_cast<uint32_t>(std::max<size_t>(1, (size_t{8} << 20) / rowBytes));
  const std::vector<uint8_t> run = pngRows(std::min(rowsPerRun, height), width, pixel);
  // The rows left over after the whole runs. With 262 rows per run and a height of 8000, the
  // stream is 30 copies and a tail of 140 rows; a picture lower than a run is one copy with no
  // tail.
  const std::vector<uint8_t> tail = pngRows(height % std::min(rowsPerRun, height), width, pixel);
  const std::vector<uint8_t> stream = repeatedZlib(run, height / std::min(rowsPerRun, height), tail);

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // libpng reports an error by jumping back here, which skips the block. The vectors are built
  // before this point, so a jump passes over no destructor, and ok is set last, so it is still
  // false then.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    // libpng's default limits on width and height would reject the largest pictures.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    constexpr size_t kChunk = size_t{1} << 20;
    // The IDAT chunks are slices of one zlib stream that a reader joins again, so a cut may fall
    // anywhere. Writing them directly bypasses libpng's own filtering and compression.
    for (size_t at = 0; at < stream.size(); at += kChunk)
      png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), stream.data() + at,
                      std::min(kChunk, stream.size() - at));
    // IEND is also written by hand, as libpng was given no rows that png_write_end could finish.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that the file is closed after a failure too; its result also tells
  // whether the last buffered bytes were written.
  return std::fclose(file) == 0 && ok;
}
} // namespace

bool writeBlankTiff(const std::string& path, uint32_t width, uint32_t height, bool tiled,
                    uint32_t rowsPerStrip) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The raw writes below skip libtiff's codec, so this tag must match the zlib streams that packed
  // makes.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // Each strip or tile is compressed once and written as it is as often as the picture needs.
  auto packed = [](size_t bytes) {
    const std::vector<uint8_t> zeros(bytes, 0);
    // size goes into compress2 as the room available and comes back as the length used.
    uLongf size = compressBound(bytes);
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, zeros.data(), bytes, Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
  };
  bool ok = true;
  if (tiled) {
    constexpr uint32_t kTile = 256;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    // Tiles at the right and bottom edges are stored at full size as well, so this one buffer of
    // 196608 bytes before compression fits each of them.
    const std::vector<uint8_t> tile = packed(size_t{kTile} * kTile * 3);
    const uint32_t tiles = TIFFNumberOfTiles(tif);
    for (uint32_t t = 0; ok && t < tiles; ++t)
      ok = TIFFWriteRawTile(tif, t, const_cast<uint8_t*>(tile.data()), static_cast<tmsize_t>(tile.size())) >=
           0;
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const std::vector<uint8_t> strip = packed(size_t{width} * 3 * rowsPerStrip);
    // The rows in the last strip. Height 100 with 64 rows per strip gives 100 - 99 / 64 * 64 = 36;
    // subtracting 1 before dividing makes height 128 give a full 64 instead of 0.
    const std::vector<uint8_t> last =
        packed(size_t{width} * 3 * (height - (height - 1) / rowsPerStrip * rowsPerStrip));
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    for (uint32_t s = 0; ok && s < strips; ++s) {
      const std::vector<uint8_t>& bytes = s + 1 == strips ? last : strip;
      ok = TIFFWriteRawStrip(tif, s, const_cast<uint8_t*>(bytes.data()),
                             static_cast<tmsize_t>(bytes.size())) >= 0;
    }
  }
  // Closing also writes the directory that holds the tags, and it frees the handle after a failed
  // write too.
  TIFFClose(tif);
  return ok;
}

namespace {

// Scans for the line that starts with the name and a colon, so a longer name with the same
// beginning does not match. stoull skips the blanks before the number and stops at the unit. The
// result is 0 when the field or the file is absent.
uint64_t statusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024; // kB
  return 0;
}

} // namespace

void resetPeakResident() {
  // The temporary stream closes at the end of the statement, so the write has been flushed before
  // the function returns.
  std::ofstream("/proc/self/clear_refs") << "5";
}

uint64_t residentBytes() {
  return statusField("VmRSS");
}

uint64_t peakResidentBytes() {
  return statusField("VmHWM");
}

uint64_t childrenPeakResidentBytes() {
  // The kernel keeps one maximum over the children waited for, and resetPeakResident does not
  // lower it: a small child after a larger one leaves the value as it was.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024; // kB
}

} // namespace pm::test
