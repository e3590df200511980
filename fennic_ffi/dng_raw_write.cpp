// SPDX-License-Identifier: GPL-3.0-or-later
// Raw image into a DNG directory: layout, level and pattern tags, colour tags in IFD0, and
// the lossless JPEG tiles compressed on scoped worker threads.
#include "fennic_ffi/dng_entries.h"
#include "fennic_ffi/dng_file.h"
#include "fennic_ffi/internal.h"
#include "fennic_ffi/lj92_encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace fennic {

namespace {

// Tile edge in samples.
constexpr uint32_t kTileSize = 256;

// AsShotNeutral numerator of one coefficient: (1 / wb) * 100000 truncated.
uint32_t neutralNumerator(float wb) {
  // A coefficient of 2.0 gives 50000, while 0 divides to infinity and saturates at 4294967295. The
  // range tests come before the cast because converting an out-of-range double to uint32_t is
  // undefined.
  const double r = (1.0 / double(wb)) * 100000.0;
  if (std::isnan(r) || r < 0) return 0;
  if (r > 4294967040.0) return 4294967295u;
  return uint32_t(r);
}

// Numerator over the denominator 10000 that putMatrix writes: 0.5 gives 5000 and -0.25 gives
// -2500. Fractions are cut toward zero, NaN becomes 0, and values beyond the signed 32-bit range
// saturate.
int64_t matrixNumerator(float v) {
  const double r = double(v) * 10000.0;
  if (std::isnan(r)) return 0;
  if (r > 2147483520.0) return 2147483647;
  if (r < -2147483648.0) return -2147483647 - 1;
  return int64_t(std::trunc(r));
}

void putMatrix(DngDirectory& ifd0, uint16_t illuminantTag, uint16_t matrixTag,
               const std::pair<uint16_t, std::vector<float>>& m) {
  dng_set_tag(ifd0, illuminantTag, kTypeShort, {m.first});
  std::vector<int64_t> v;
  for (float x : m.second) {
    v.push_back(matrixNumerator(x));
    v.push_back(10000);
  }
  dng_set_tag(ifd0, matrixTag, kTypeSRational, v);
}

size_t distinctColours(const DngRawImage& image) {
  return std::set<uint8_t>(image.cfaPattern.begin(), image.cfaPattern.end()).size();
}

// The colour count only chooses between three and four neutral values, so a one-colour filter also
// gets three. The matrices are written whether or not the neutral was usable.
void writeColourTags(DngDirectory& ifd0, const DngRawImage& image, size_t colours) {
  // A coefficient that is 0, negative or not finite has no meaningful reciprocal: then the
  // tag is left out rather than written as 0 or a saturated value.
  const size_t n = colours == 4 ? 4 : 3;
  bool usable = true;
  std::vector<std::pair<uint32_t, uint32_t>> neutral;
  for (size_t c = 0; c < n; ++c) {
    // The negated comparison also catches NaN, which fails > 0.
    if (!(image.wb[c] > 0) || !std::isfinite(image.wb[c])) usable = false;
    neutral.push_back({neutralNumerator(image.wb[c]), 100000});
  }
  // A first coefficient above 100000 truncates to numerator 0, which drops the tag as well.
  if (usable && neutral[0].first != 0) set_as_shot_neutral(ifd0, neutral);

  if (image.colourMatrices.empty()) return;
  // Works on a copy, because the entry used for the first slot is erased from it so that it cannot
  // be picked again for the second.
  auto candidates = image.colourMatrices;
  auto pick = [&](uint16_t illuminant) {
    return std::find_if(candidates.begin(), candidates.end(),
                        [&](const auto& m) { return m.first == illuminant; });
  };
  // Code 17 is preferred for slot 1, otherwise the first stored matrix is taken. With matrices 21
  // and 17, 17 goes to slot 1 and 21 to slot 2; with only 21, it fills slot 1 and slot 2 stays
  // unset.
  auto first = pick(17);
  if (first == candidates.end()) first = candidates.begin();
  putMatrix(ifd0, tag::kCalibrationIlluminant1, tag::kColorMatrix1, *first);
  // erase invalidates first, so its matrix must already have been written.
  candidates.erase(first);
  auto second = pick(21);
  if (second == candidates.end()) second = pick(23);
  if (second != candidates.end()) putMatrix(ifd0, tag::kCalibrationIlluminant2, tag::kColorMatrix2, *second);
}

// Fills one tile of kTileSize x kTileSize pixels (cpp samples each) from the image.
void fillTile(const std::vector<uint16_t>& s, const DngRawImage& img, uint32_t tx, uint32_t ty,
              std::vector<uint16_t>& tile) {
  const uint32_t cpp = img.cpp;
  const size_t rowLen = size_t(kTileSize) * cpp;
  tile.assign(rowLen * kTileSize, 0);
  const uint32_t x0 = tx * kTileSize, y0 = ty * kTileSize;
  // Real columns left from x0: an image 600 wide has 88 in its third tile (x0 = 512), and the
  // other 168 are padding.
  const uint32_t cols = std::min(kTileSize, img.width - x0);
  for (uint32_t r = 0; r < kTileSize; ++r) {
    uint16_t* out = tile.data() + r * rowLen;
    if (y0 + r >= img.height) {
      // Row 0 of a tile lies inside the image because the tile count is the height rounded up, so
      // there is a finished row before this one.
      std::copy(out - rowLen, out, out); // repeat the row above
      continue;
    }
    const uint16_t* in = s.data() + (size_t(y0 + r) * img.width + x0) * cpp;
    std::copy(in, in + size_t(cols) * cpp, out);
    const uint16_t last = out[size_t(cols) * cpp - 1];
    std::fill(out + size_t(cols) * cpp, out + rowLen, last);
  }
}

} // namespace

// Checks the image, settles samples and bit depth, fills the tags, then encodes and appends the
// tiles; their offsets and sizes are known only then, so those tags come last. Colour tags go to
// file.ifd0 even when target is another directory. After a false return, both may already hold
// some tags.
bool dng_write_raw_image(DngFile& file, DngDirectory& target, const DngRawImage& image, DngCropMode mode) {
  const uint32_t w = image.width, h = image.height, cpp = image.cpp;
  if (w == 0 || h == 0 || cpp == 0) return file.fail("empty raw image");
  const uint64_t count = uint64_t(w) * h * cpp;
  const size_t available = image.isFloat ? image.floats.size() : image.samples.size();
  if (available < count) return file.fail("fewer samples than the image size");
  if (image.whiteLevels.size() != cpp) return file.fail("white level count differs from components");
  size_t colours = 0;
  switch (image.photometric) {
  case DngPhotometric::Cfa:
    if (cpp != 1) return file.fail("colour-filter image with more than one component");
    if (image.cfaRows == 0 || image.cfaCols == 0 ||
        image.cfaPattern.size() != size_t(image.cfaRows) * image.cfaCols)
      return file.fail("empty colour-filter pattern");
    colours = distinctColours(image);
    if (colours != 1 && colours != 3 && colours != 4)
      return file.fail("unsupported colour-filter colour count");
    break;
  case DngPhotometric::Monochrome:
    if (cpp != 1) return file.fail("monochrome image with more than one component");
    break;
  case DngPhotometric::LinearRgb:
    if (cpp != 1 && cpp != 3) return file.fail("linear image with unsupported component count");
    break;
  }
  const size_t blackValues = size_t(image.blackRows) * image.blackCols * cpp;
  if (image.blackRows == 0 || image.blackCols == 0 || image.blackLevels.size() != blackValues)
    return file.fail("black level pattern does not match its size");

  // Samples as unsigned 16-bit.
  std::vector<uint16_t> s;
  uint32_t bits = image.bits;
  std::vector<uint32_t> white = image.whiteLevels;
  if (image.isFloat) {
    s.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
      // The nominal range 0 to 1 maps to 0 to 65535, so 0.5 becomes 32767 after truncation. NaN is
      // sorted out before the cast because the clamp would let it through.
      const float v = image.floats[i] * 65535.0f;
      s[i] = std::isnan(v) ? 0 : uint16_t(std::clamp(v, 0.0f, 65535.0f));
    }
    std::fill(white.begin(), white.end(), 65535u);
    bits = 16;
  } else {
    s.assign(image.samples.begin(), image.samples.begin() + count);
  }
  if (bits < kLj92MinPrecision || bits > kLj92MaxPrecision) return file.fail("unsupported bits per sample");
  // Samples above the declared depth (an edited mosaic may exceed the camera's white) are
  // kept losslessly by widening the stored precision to 16 bits.
  if (bits < 16) {
    const uint16_t top = *std::max_element(s.begin(), s.end());
    // With 14 bits, a maximum of 16383 keeps 14 and 16384 switches to 16. The white levels stay as
    // given, since widening does not rescale the samples.
    if (top >= (1u << bits)) bits = 16;
  }

  if (image.photometric == DngPhotometric::Cfa ||
      (image.photometric == DngPhotometric::LinearRgb && cpp == 3))
    writeColourTags(file.ifd0, image, image.photometric == DngPhotometric::Cfa ? colours : 3);

  // Size, active area, crop.
  dng_set_tag(target, tag::kImageWidth, kTypeLong, {w});
  dng_set_tag(target, tag::kImageLength, kTypeLong, {h});
  Rect active{0, 0, w, h};
  if (mode != DngCropMode::none && image.activeArea) active = *image.activeArea;
  if (active.width == 0 || active.height == 0 || uint64_t(active.x) + active.width > w ||
      uint64_t(active.y) + active.height > h)
    return file.fail("active area outside the image");
  // The order is top, left, bottom, right: origin (8, 4) with size 4000 x 3000 becomes 4, 8, 3004,
  // 4008.
  dng_set_tag(target, tag::kActiveArea, kTypeShort,
              {active.y, active.x, int64_t(active.y) + active.height, int64_t(active.x) + active.width});
  // Without a stored crop, best falls through to the whole active area; none writes no crop tags.
  if (mode == DngCropMode::best && image.cropArea) {
    const Rect& c = *image.cropArea;
    // The origin is stored relative to the active area, and this check keeps the subtraction below
    // from going under zero. Crop x 20 in an area starting at 8 is written as 12.
    if (c.x < active.x || c.y < active.y) return file.fail("crop origin outside the active area");
    dng_set_tag(target, tag::kDefaultCropOrigin, kTypeShort, {c.x - active.x, c.y - active.y});
    dng_set_tag(target, tag::kDefaultCropSize, kTypeShort, {c.width, c.height});
  } else if (mode != DngCropMode::none) {
    dng_set_tag(target, tag::kDefaultCropOrigin, kTypeShort, {0, 0});
    dng_set_tag(target, tag::kDefaultCropSize, kTypeShort, {active.width, active.height});
  }

  // Scales, levels, masked areas.
  dng_set_tag(target, tag::kPlanarConfiguration, kTypeShort, {1});
  dng_set_tag(target, tag::kDefaultScale, kTypeRational,
              {image.defaultScale[0].num, image.defaultScale[0].den, image.defaultScale[1].num,
               image.defaultScale[1].den});
  dng_set_tag(target, tag::kBestQualityScale, kTypeRational,
              {image.bestQualityScale.num, image.bestQualityScale.den});
  const bool whiteShort = std::all_of(white.begin(), white.end(), [](uint32_t v) { return v < 65536; });
  dng_set_tag(target, tag::kWhiteLevel, whiteShort ? kTypeShort : kTypeLong,
              std::vector<int64_t>(white.begin(), white.end()));
  const uint32_t br = image.blackRows, bc = image.blackCols;
  dng_set_tag(target, tag::kBlackLevelRepeatDim, kTypeShort, {br, bc});
  std::vector<URational> black(blackValues);
  // The given pattern is anchored at the image corner, but the tag counts from the active area's
  // corner, so cells are rotated by that offset. For a 2 x 2 pattern and active x = 1, y = 0,
  // output cell (0, 0) takes input cell (0, 1). Components within a cell keep their order.
  for (uint32_t r = 0; r < br; ++r)
    for (uint32_t c = 0; c < bc; ++c)
      for (uint32_t k = 0; k < cpp; ++k) {
        const uint32_t sr = blackValues > 1 ? (r + active.y) % br : r;
        const uint32_t sc = blackValues > 1 ? (c + active.x) % bc : c;
        black[(size_t(r) * bc + c) * cpp + k] = image.blackLevels[(size_t(sr) * bc + sc) * cpp + k];
      }
  // One fractional level turns the whole tag into rationals, because a tag has a single type:
  // 512/1 and 1025/2 are stored as 512, 1, 1025, 2. Otherwise the denominators are dropped.
  const bool rational =
      std::any_of(black.begin(), black.end(), [](const URational& b) { return b.den != 1; });
  std::vector<int64_t> bv;
  for (const URational& b : black) {
    bv.push_back(b.num);
    if (rational) bv.push_back(b.den);
  }
  const bool blackShort =
      std::all_of(black.begin(), black.end(), [](const URational& b) { return b.num < 65536; });
  dng_set_tag(target, tag::kBlackLevel, rational ? kTypeRational : (blackShort ? kTypeShort : kTypeLong), bv);
  if (!image.maskedAreas.empty()) {
    std::vector<int64_t> m;
    for (const Rect& a : image.maskedAreas) {
      m.push_back(a.y);
      m.push_back(a.x);
      m.push_back(int64_t(a.y) + a.height);
      m.push_back(int64_t(a.x) + a.width);
    }
    dng_set_tag(target, tag::kMaskedAreas, kTypeShort, m);
  }
  dng_set_tag(target, tag::kSamplesPerPixel, kTypeShort, {cpp});

  // Photometric interpretation and the pattern, phased to the active area's origin.
  switch (image.photometric) {
  case DngPhotometric::Cfa: {
    const uint32_t rows = image.cfaRows, cols = image.cfaCols;
    std::vector<uint8_t> pattern(size_t(rows) * cols);
    // Same rotation as for the black levels: {0, 1, 1, 2} in two rows of two with active x = 1, y
    // = 0 becomes {1, 0, 2, 1}.
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < cols; ++c)
        pattern[size_t(r) * cols + c] =
            image.cfaPattern[size_t((r + active.y) % rows) * cols + (c + active.x) % cols];
    dng_set_tag(target, tag::kCfaRepeatPatternDim, kTypeShort, {rows, cols});
    dng_set_bytes(target, tag::kCfaPattern, kTypeByte, pattern);
    dng_set_tag(target, tag::kPhotometric, kTypeShort, {32803});
    dng_set_bytes(target, tag::kCfaPlaneColor, kTypeByte, image.planeColours);
    dng_set_tag(target, tag::kCfaLayout, kTypeShort, {1});
    break;
  }
  case DngPhotometric::LinearRgb:
    dng_set_tag(target, tag::kPhotometric, kTypeShort, {34892});
    break;
  case DngPhotometric::Monochrome:
    dng_set_tag(target, tag::kPhotometric, kTypeShort, {1});
    break;
  }
  dng_set_tag(target, tag::kCompression, kTypeShort, {7});

  // Tiles, compressed in parallel and written in order.
  const uint32_t across = (w + kTileSize - 1) / kTileSize, down = (h + kTileSize - 1) / kTileSize;
  const size_t tiles = size_t(across) * down;
  // One slot per tile, sized before any thread starts: a worker touches just the slots of the
  // tiles it claimed, so no lock is needed.
  std::vector<std::vector<uint8_t>> encoded(tiles);
  std::vector<std::string> errors(tiles);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  // Each worker claims whole tiles; nothing it throws (an allocation failure) leaves the thread.
  auto worker = [&] {
    size_t t = 0;
    try {
      std::vector<uint16_t> tile;
      // next++ hands each index to a single worker, and workers stop claiming once they see a
      // failure. t is declared outside the try block so that the handler knows which tile was in
      // progress.
      while (!failed && (t = next++) < tiles) {
        fillTile(s, image, uint32_t(t % across), uint32_t(t / across), tile);
        const bool cfa = image.photometric == DngPhotometric::Cfa;
        // A colour-filter row of 256 samples is coded as 128 columns of two components, which
        // separates even and odd columns; the sample total stays the same.
        if (!lj92Encode(tile.data(), cfa ? kTileSize / 2 : kTileSize, kTileSize, cfa ? 2 : cpp, bits,
                        encoded[t], &errors[t]))
          failed = true;
      }
    } catch (...) {
      if (t < tiles) errors[t] = "out of memory";
      failed = true;
    }
  };
  // Scoped workers (at most kMaxWorkerThreads), all joined before the tiles are written.
  const unsigned threads = unsigned(std::min<size_t>(tiles, workerThreadCount()));
  {
    // Leaving this block joins the threads, so the code below can read failed, errors and encoded
    // without further synchronisation. The loop starts at 1 because the calling thread runs the
    // worker too.
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(worker);
    worker();
  }
  if (failed) {
    for (size_t t = 0; t < tiles; ++t)
      if (!errors[t].empty()) return file.fail("lossless JPEG encoding failed: " + errors[t]);
    return file.fail("lossless JPEG encoding failed");
  }
  std::vector<int64_t> offsets, counts;
  for (size_t t = 0; t < tiles; ++t) {
    if (!file.align4()) return false;
    // Taken after align4, so the offset points at the tile and not at the padding before it.
    offsets.push_back(int64_t(file.position()));
    counts.push_back(int64_t(encoded[t].size()));
    if (!file.write(encoded[t].data(), encoded[t].size())) return false;
    // Swapping with an empty vector releases the memory at once; clear() would keep the capacity.
    std::vector<uint8_t>().swap(encoded[t]);
  }

  // Sample layout and tile tables.
  dng_set_tag(target, tag::kBitsPerSample, kTypeShort, std::vector<int64_t>(cpp, bits));
  dng_set_tag(target, tag::kSampleFormat, kTypeShort, std::vector<int64_t>(cpp, 1));
  dng_set_tag(target, tag::kTileOffsets, kTypeLong, offsets);
  dng_set_tag(target, tag::kTileByteCounts, kTypeLong, counts);
  dng_set_tag(target, tag::kTileWidth, kTypeShort, {kTileSize});
  dng_set_tag(target, tag::kTileLength, kTypeShort, {kTileSize});
  return true;
}

} // namespace fennic
