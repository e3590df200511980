// SPDX-License-Identifier: GPL-3.0-or-later
// JSON and image-file output of fennic_cli.
#include "tools/fennic_cli/output.h"

#include <tiffio.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace fennic_cli {

// Turns values into JSON text and writes images or plain bytes to disk for the commands. The
// writers report failure by returning false and print nothing, so the message is left to the
// caller.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x80) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string jsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, whatever the locale, and
  // adds no terminator, hence the end pointer. A float is widened first, so 0.1f prints as
  // 0.10000000149011612.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

static bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool writeFloatImage(const std::string& path, const float* pixels, size_t width, size_t height,
                     int channels) {
  if (endsWith(path, ".tif") || endsWith(path, ".tiff")) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip spans the full height, which lets the single write of strip 0 below carry the
    // whole image.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    const tmsize_t bytes = tmsize_t(width * height * size_t(channels) * sizeof(float));
    const bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<float*>(pixels), bytes) == bytes;
    TIFFClose(t);
    return ok;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // PFM: negative scale means little-endian floats; rows are stored bottom to top.
  std::fprintf(f, "%s\n%zu %zu\n-1.0\n", channels == 3 ? "PF" : "Pf", width, height);
  bool ok = true;
  // The test comes before the decrement, so the unsigned y ends cleanly: height 3 visits rows 2, 1
  // and 0. After a failed write, ok skips the remaining ones.
  for (size_t y = height; y-- > 0;)
    ok = ok && std::fwrite(pixels + y * width * size_t(channels), sizeof(float), width * size_t(channels),
                           f) == width * size_t(channels);
  // fclose comes first so that the file is closed even after a failed write; its own result counts
  // because buffered data may only reach the disk here.
  return std::fclose(f) == 0 && ok;
}

bool writeBytes(const std::string& path, const unsigned char* bytes, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

} // namespace fennic_cli
