// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture helpers shared by the bridge library's tests.
#include "tests/fennic_ffi/fixture_support.h"

#include "tests/support/test_support.h"

#include <tiffio.h>

namespace fennic_test {

std::string makeDng(const std::string& name, const std::vector<std::string>& args) {
  const std::string path = pm::test::makeTempDir("dng") + "/" + name;
  std::vector<std::string> argv = {pm::test::binPath("mkrawfixture"), "--out", path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  // The tool's output is captured but dropped, so a test sees a failed run only as an empty path.
  if (pm::test::run(argv, &out) != 0) return {};
  return path;
}

// Samples are widened to double without scaling, so a 16-bit 1000 becomes 1000.0 and a float keeps
// its value. On failure the result has zero width and no values.
TiffPixels readTiff(const std::string& path) {
  TiffPixels p;
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return p;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 8, fmt = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  // The defaulted getter fills in the TIFF defaults when a tag is absent, such as one sample per
  // pixel.
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &fmt);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  // Interleaved data lets one scanline hold all channels of a row, which the loop below relies on.
  if (planar != PLANARCONFIG_CONTIG || (bps != 16 && bps != 32 && bps != 8)) {
    TIFFClose(t);
    return p;
  }
  std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
  p.width = w;
  p.height = h;
  p.channels = spp;
  p.values.reserve(size_t(w) * h * spp);
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(t, line.data(), y) < 0) {
      TIFFClose(t);
      // The partly filled p already has its dimensions set, so a fresh empty result is returned to
      // signal failure.
      return TiffPixels{};
    }
    for (size_t i = 0; i < size_t(w) * spp; ++i) {
      if (bps == 8)
        p.values.push_back(line[i]);
      else if (bps == 16)
        p.values.push_back(reinterpret_cast<const uint16_t*>(line.data())[i]);
      else if (fmt == SAMPLEFORMAT_IEEEFP)
        p.values.push_back(reinterpret_cast<const float*>(line.data())[i]);
      else
        p.values.push_back(reinterpret_cast<const uint32_t*>(line.data())[i]);
    }
  }
  TIFFClose(t);
  return p;
}

} // namespace fennic_test
