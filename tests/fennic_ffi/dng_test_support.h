// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the DNG writer tests: synthetic raw images, writing them, reading files back.
#pragma once

#include "fennic_ffi/dng_entries.h"
#include "fennic_ffi/dng_file.h"
#include "fennic_ffi/dng_tiff_reader.h"
#include "tests/support/test_support.h"

#include <libraw/libraw.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fennic::testing {

// A Bayer RGGB image with random samples below 2^bits (fixed seed), levels 512 / 2^bits - 1.
inline DngRawImage makeBayer(uint32_t w, uint32_t h, uint32_t bits, uint32_t seed = 7) {
  DngRawImage img;
  img.width = w;
  img.height = h;
  img.cpp = 1;
  img.bits = bits;
  img.photometric = DngPhotometric::Cfa;
  img.cfaRows = img.cfaCols = 2;
  // Read row by row, R G over G B, with 0, 1 and 2 as the colour numbers listed in planeColours.
  img.cfaPattern = {0, 1, 1, 2};
  img.planeColours = {0, 1, 2};
  // Serves as white level, highest sample and bit mask; 14 bits give 16383. Samples are stored in
  // 16 bits, so bits must not exceed 16.
  const uint32_t top = (1u << bits) - 1;
  img.whiteLevels = {top};
  // Images of 10 bits or fewer get black level 0; at 8 bits, for example, 512 would lie above the
  // white level of 255.
  img.blackLevels = {{bits > 10 ? 512u : 0u, 1}};
  // The C++ standard fixes the sequence of mt19937, so a given seed yields the same image with
  // every standard library.
  std::mt19937 rng(seed);
  img.samples.resize(size_t(w) * h);
  // Smooth gradients with noise, plus rare jumps to both ends of the range.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = (x * 37 + y * 11) % (top + 1);
      // The mask wraps a sum that passes the top instead of clamping it: at 14 bits 16380 + 10
      // becomes 6.
      v = (v + rng() % 64) & top;
      // Hits about one sample in 97 and gives large differences between neighbours, which the
      // smooth gradient rarely does.
      if (rng() % 97 == 0) v = rng() % 2 ? top : 0;
      img.samples[size_t(y) * w + x] = uint16_t(v);
    }
  img.wb[0] = 2.0f;
  img.wb[1] = 1.0f;
  img.wb[2] = 1.5f;
  img.colourMatrices = {{21, {0.9f, -0.3f, -0.1f, -0.4f, 1.2f, 0.2f, -0.05f, 0.15f, 0.6f}}};
  img.make = "Plover";
  img.model = "Test One";
  return img;
}

// Writes `img` as a mosaic DNG (raw image in a sub-directory) with optional preview source.
inline bool writeMosaicFile(const std::string& path, const DngRawImage& img,
                            const DngRgbImage* preview = nullptr, std::string* error = nullptr) {
  DngFile f;
  // Each step runs only if the ones before it succeeded, and dng_close comes last, so true means
  // that the whole file was finished. The raw image takes sub-directory 0 and the preview 1.
  bool ok = f.open(path) && dng_create(f);
  DngSubIfd raw = dng_new_subifd(f, 0);
  ok = ok && dng_write_raw_image(f, raw.dir, img, DngCropMode::best) && dng_finish_subifd(f, raw);
  if (ok && preview) {
    DngSubIfd p = dng_new_subifd(f, 1);
    ok = dng_write_preview(f, p.dir, *preview) && dng_finish_subifd(f, p) && dng_write_thumbnail(f, *preview);
  }
  ok = ok && dng_set_camera(f, img) && dng_close(f);
  // Copied on success as well, so callers should go by the return value.
  if (error) *error = f.error;
  return ok;
}

// The file's bytes go into the caller's string, which keeps them available next to the parsed
// directories.
inline std::optional<TiffDirectories> readDirectories(const std::string& path, std::string& bytes) {
  bytes = pm::test::readFile(path);
  return readTiffDirectories(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Samples as LibRaw unpacks them: the whole stored area, cpp values per pixel.
struct Unpacked {
  // Stays false if opening or unpacking fails, or if LibRaw provides none of the three buffers
  // tried below.
  bool ok = false;
  uint32_t width = 0, height = 0, cpp = 0;
  std::vector<uint16_t> samples;
  std::string make, model;
};

inline Unpacked unpackWithLibRaw(const std::string& path) {
  Unpacked u;
  libraw_data_t* d = libraw_init(0);
  if (!d) return u;
  if (libraw_open_file(d, path.c_str()) == LIBRAW_SUCCESS && libraw_unpack(d) == LIBRAW_SUCCESS) {
    const auto& s = d->sizes;
    u.width = s.raw_width;
    u.height = s.raw_height;
    u.make = d->idata.make;
    u.model = d->idata.model;
    // LibRaw fills a different buffer depending on the kind of file. raw_pitch counts bytes, so it
    // is divided by the pixel size: 2 for one 16-bit sample, 6 for three, 8 for four. Rows may be
    // padded, so the width cannot replace the pitch.
    if (d->rawdata.raw_image) {
      u.cpp = 1;
      for (uint32_t y = 0; y < u.height; ++y)
        for (uint32_t x = 0; x < u.width; ++x)
          u.samples.push_back(d->rawdata.raw_image[y * (s.raw_pitch / 2) + x]);
      u.ok = true;
    } else if (d->rawdata.color3_image) {
      u.cpp = 3;
      for (uint32_t y = 0; y < u.height; ++y)
        for (uint32_t x = 0; x < u.width; ++x)
          for (int c = 0; c < 3; ++c)
            u.samples.push_back(d->rawdata.color3_image[y * (s.raw_pitch / 6) + x][c]);
      u.ok = true;
    } else if (d->rawdata.color4_image) {
      // Pixels have four slots here, but the fourth is skipped so that the result compares
      // directly with three-plane input.
      u.cpp = 3;
      for (uint32_t y = 0; y < u.height; ++y)
        for (uint32_t x = 0; x < u.width; ++x)
          for (int c = 0; c < 3; ++c)
            u.samples.push_back(d->rawdata.color4_image[y * (s.raw_pitch / 8) + x][c]);
      u.ok = true;
    }
  }
  // Reached after success and failure alike, once everything needed has been copied out of
  // LibRaw's memory.
  libraw_close(d);
  return u;
}

inline std::vector<int64_t> values(const DngEntry* e) {
  std::vector<int64_t> v;
  // A missing tag yields an empty list, so a comparison fails with a message instead of
  // dereferencing null.
  if (!e) return v;
  const bool rational = e->type == kTypeRational || e->type == kTypeSRational;
  for (uint32_t i = 0; i < e->count; ++i) {
    // A rational adds two values, numerator then denominator, so -0.5 may read as -500000,
    // 1000000. The eight bytes are taken as little-endian, and signed types are reinterpreted as
    // int32_t before widening to keep the minus sign.
    if (rational) {
      const uint8_t* p = e->bytes.data() + i * 8;
      const uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
      const uint32_t d = p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24;
      v.push_back(e->type == kTypeSRational ? int64_t(int32_t(n)) : int64_t(n));
      v.push_back(e->type == kTypeSRational ? int64_t(int32_t(d)) : int64_t(d));
    } else {
      v.push_back(e->uintAt(i));
    }
  }
  return v;
}

} // namespace fennic::testing
