// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF pages: the directory chain, one page's size, samples, colour model, resolution and blocks.
#include "foundation/imageio/byte_stream.h"
#include "foundation/imageio/container_info.h"

#include <unordered_set>

namespace vxlib::imageio {

namespace {

// Pages followed in a directory chain; a longer chain is treated as a loop or garbage.
constexpr int32_t kMaxTiffPages = 65536;

// These are the tag codes as they stand in the file, so they go to findIfdEntry unchanged.
enum Tag : uint16_t {
  kWidth = 256,
  kHeight = 257,
  kBitsPerSample = 258,
  kPhotometric = 262,
  kSamplesPerPixel = 277,
  kXResolution = 282,
  kYResolution = 283,
  kResolutionUnit = 296,
  kXmp = 700,
  kExtraSamples = 338,
  kSampleFormat = 339,
  kIccProfile = 34675,
  kNewSubfileType = 254,
  kSubIfds = 330,
};

// Sub-directories looked at for a RAW file's sensor image (real files hold one to three).
constexpr uint32_t kMaxSubIfds = 16;

// Negative, NaN and too large values all give 0. The range test has to come before the cast,
// because converting a double that does not fit into int32_t is undefined behaviour.
int32_t clampToInt32(double v) {
  return v >= 0 && v <= 2147483647.0 ? int32_t(v) : 0;
}

} // namespace

// Walks the whole page chain first, since frameCount needs the total, and then reads the facts of
// the chosen page alone. The tiffFile and frameIfdOffset it leaves in `info` are what
// useFullSizeRawImage starts from.
void readTiffContainer(const uint8_t* bytes, size_t size, int32_t frameIndex, ContainerInfo& info) {
  const auto tiff = tiffAt(bytes, size);
  if (!tiff) throw MalformedImage("not a TIFF");
  // Page chain: stop at a repeated offset (a loop), at 0 or at an offset beyond the file.
  std::unordered_set<uint32_t> seen;
  uint32_t offset = u32At(*tiff, 4), frameOffset = 0;
  int32_t pages = 0;
  while (offset != 0 && offset < size && pages < kMaxTiffPages && seen.insert(offset).second) {
    if (pages == frameIndex) frameOffset = offset;
    ++pages;
    offset = nextIfdOffset(*tiff, offset);
  }
  info.frameCount = pages;
  // frameOffset is still 0 when the chain ended before frameIndex, so the index is checked before
  // the offset is used.
  checkFrameIndex(frameIndex, pages);

  const auto entries = readIfdEntries(*tiff, frameOffset);
  if (entries.empty()) throw MalformedImage("TIFF page without entries");
  // Gives the fallback when the tag is absent or has no value number `i`, so the lines below can
  // state each default in place.
  const auto number = [&](uint16_t tag, double fallback, uint32_t i = 0) {
    const IfdEntry* e = findIfdEntry(entries, tag);
    return e && i < e->count ? ifdNumber(*tiff, *e, i) : fallback;
  };
  // Only entries with one-byte elements qualify, because there the element count is also the
  // length in bytes; other types give an empty view.
  const auto raw = [&](uint16_t tag) -> std::string_view {
    const IfdEntry* e = findIfdEntry(entries, tag);
    if (!e || ifdTypeSize(e->type) != 1) return {};
    return std::string_view(reinterpret_cast<const char*>(tiff->data + e->valueOffset), e->count);
  };
  info.width = clampToInt32(number(kWidth, 0));
  info.height = clampToInt32(number(kHeight, 0));
  const int photometric = clampToInt32(number(kPhotometric, 2));
  const int samples = std::max(1, clampToInt32(number(kSamplesPerPixel, 1)));
  const int bits = clampToInt32(number(kBitsPerSample, 1));
  const bool isFloat = clampToInt32(number(kSampleFormat, 1)) == 3;
  const IfdEntry* extra = findIfdEntry(entries, kExtraSamples);
  // ExtraSamples 1 is premultiplied alpha and 2 is straight alpha; 0 is unspecified data and does
  // not count as alpha. Only the first extra sample is looked at.
  info.hasAlpha = extra && (ifdNumber(*tiff, *extra, 0) == 1 || ifdNumber(*tiff, *extra, 0) == 2);
  info.isFloat = isFloat;
  if (photometric == 3)
    info.depth = 8; // palette entries are 8-bit samples when expanded
  else if (isFloat)
    info.depth = bits < 32 ? 16 : 32;
  else
    info.depth = std::max(1, bits);
  // Extra samples do not count towards the colour model: 5 samples with 1 extra leave 4, which can
  // be CMYK, and 2 samples with 1 extra leave 1, which can be grey. Capping the count at `samples`
  // keeps a corrupt entry from making the result negative.
  const int colourSamples = samples - (extra ? int(std::min<uint32_t>(extra->count, uint32_t(samples))) : 0);
  if (photometric == 5 && colourSamples >= 4)
    info.colorModel = "CMYK";
  else if ((photometric == 0 || photometric == 1) && colourSamples <= 1)
    info.colorModel = "Gray";
  else
    info.colorModel = "RGB";
  // Unit 2 is the inch, the TIFF default when the tag is missing.
  const int unit = clampToInt32(number(kResolutionUnit, 2));
  info.dpiX = dotsPerInch(number(kXResolution, 0), unit);
  info.dpiY = dotsPerInch(number(kYResolution, 0), unit);
  info.icc = raw(kIccProfile);
  info.xmp = raw(kXmp);
  info.tiffFile = *tiff;
  info.frameIfdOffset = frameOffset;
}

// Replaces the size in `info` by that of the largest full-resolution directory among the frame's
// own and its sub-directories. Without a TIFF structure, or when no directory qualifies, the size
// already there stays.
void useFullSizeRawImage(ContainerInfo& info) {
  if (!info.tiffFile) return;
  const TiffBytes& tiff = *info.tiffFile;
  const auto entries = readIfdEntries(tiff, info.frameIfdOffset);
  std::vector<uint64_t> candidates = {info.frameIfdOffset};
  // The offsets may be stored as LONG (4) or SHORT (3); an entry of another type is ignored and
  // the frame's own directory is the only candidate.
  if (const IfdEntry* sub = findIfdEntry(entries, kSubIfds); sub && (sub->type == 4 || sub->type == 3))
    for (uint32_t i = 0; i < std::min(sub->count, kMaxSubIfds); ++i)
      candidates.push_back(uint64_t(ifdNumber(tiff, *sub, i)));
  int64_t best = 0;
  for (uint64_t offset : candidates) {
    const auto dir = readIfdEntries(tiff, offset);
    const auto value = [&](uint16_t tag, double fallback) {
      const IfdEntry* e = findIfdEntry(dir, tag);
      return e ? ifdNumber(tiff, *e, 0) : fallback;
    };
    if (value(kNewSubfileType, 0) != 0) continue; // a reduced-resolution preview
    const int32_t w = clampToInt32(value(kWidth, 0)), h = clampToInt32(value(kHeight, 0));
    // The area is computed in 64 bits because two int32_t sides can overflow 32. On equal areas
    // the earlier candidate stays, so the frame's own directory wins a tie.
    if (w > 0 && h > 0 && int64_t(w) * h > best) {
      best = int64_t(w) * h;
      info.width = w;
      info.height = h;
    }
  }
}

} // namespace vxlib::imageio
