// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_mosaic_write_dng: a changed sensor mosaic written back as a DNG that keeps the
// source's raw description, metadata, preview and XMP.
#include "fennic_ffi/dng_entries.h"
#include "fennic_ffi/dng_file.h"
#include "fennic_ffi/dng_raw_convert.h"
#include "fennic_ffi/dng_source.h"
#include "fennic_ffi/dng_values.h"
#include "fennic_ffi/dng_xmp_packet.h"
#include "fennic_ffi/internal.h"

#include <cmath>

namespace fennic {

namespace {

// 16-bit sensor values from normalised samples with the handle's levels.
bool denormalise(const FennicMosaic& m, const float* samples, DngRawImage& img) {
  const RawImage& raw = m.raw;
  const size_t n = m.samples.size();
  const uint32_t w = raw.width;
  // A zero width must be refused before the division by w below.
  if (w == 0 || raw.samples.size() < size_t(raw.width) * raw.height) return false;
  // Starts from the original sensor values, so rows that the normalised samples do not cover keep
  // their source data.
  img.samples.assign(raw.samples.begin(), raw.samples.begin() + size_t(raw.width) * raw.height);
  const size_t rows = std::min<size_t>(n / w, raw.height);
  for (size_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      // Position in the 2 x 2 cell, which selects the black and white level: y = 3, x = 2 gives 2.
      const int p = int(2 * (y % 2) + (x % 2));
      // Maps 0 to black and 1 to white. With black 512 and white 16383, a sample of 0.25 gives
      // 4479.75, stored as 4480. NaN and infinities are stored as 0.
      const float v = m.black[p] + (m.white[p] - m.black[p]) * samples[i];
      img.samples[i] = std::isfinite(v) ? uint16_t(roundClamp(v, 0, 65535)) : 0;
    }
  return true;
}

// The samples are converted and the source is opened before the output is created, so a failure in
// either leaves an existing file at outPath untouched. Unlike in the linear writer, the source and
// its metadata are required.
int32_t writeMosaicDng(const FennicMosaic& m, const float* samples, const char* outPath,
                       const char* softwareText, const char* enhancedText) {
  if (!validPath(outPath)) return 1;
  const std::string software = text_from_c(softwareText);
  const std::string enhancedFrom = text_from_c(enhancedText);

  DngRawImage img = dngImageDescription(m.raw);
  if (!denormalise(m, samples, img)) return 1;

  const auto source = openDngSource(m.path);
  if (!source || !source->metadata) return 1;

  DngFile file;
  if (!file.open(outPath)) return 1;
  if (!dng_create(file)) return 1;

  // The raw image gets its own sub-directory because IFD0 describes the thumbnail. It is finished
  // first and so is the first entry in SubIFDs.
  DngSubIfd rawDir = dng_new_subifd(file, 0);
  if (!dng_write_raw_image(file, rawDir.dir, img, DngCropMode::best)) return 1;
  // Only adds tags that are still absent, so the layout just recorded for the new data is not
  // replaced by the source's.
  if (source->raw_tags) merge_missing_entries(rawDir.dir, *source->raw_tags);
  if (!dng_finish_subifd(file, rawDir)) return 1;

  // Preview and thumbnail are best effort: their failures leave them out.
  if (const auto full = sourceFullImage(*source)) {
    DngSubIfd preview = dng_new_subifd(file, 1);
    // A failed preview is never finished, so no directory points to it. The error is then cleared
    // because fail() keeps the first message and would hide a later, real one.
    if (dng_write_preview(file, preview.dir, *full)) dng_finish_subifd(file, preview);
    file.error.clear();
    dng_write_thumbnail(file, *full);
    file.error.clear();
  }

  if (!dng_set_camera(file, img) || !dng_set_metadata(file, *source->metadata)) return 1;
  // Orientation 0 is not a valid TIFF value: without a code from the image the tag stays
  // absent, which readers take as 1.
  if (!file.ifd0.has(tag::kOrientation) && img.orientation != 0) set_orientation(file.ifd0, img.orientation);

  if (source->root_tags) {
    // Comes after the thumbnail, camera and metadata tags, so the source's root tags only fill
    // what those left open.
    merge_missing_entries(file.ifd0, *source->root_tags);
    const DngEntry* safety = find_maker_note_safety(*source->root_tags);
    // A MakerNoteSafety of 0 declares the maker note unsafe to carry into a changed file. An entry
    // without values is treated the same, and testing the count first avoids reading a missing
    // value.
    if (safety && safety->type == kTypeShort && (safety->count == 0 || safety->uintAt(0) == 0))
      remove_maker_note(file.exif);
  }

  if (const auto packet = enhanced_from_packet(source->xmp, enhancedFrom))
    if (!dng_set_xmp(file, *packet)) return 1;
  if (!software.empty()) add_ascii_entry(file.ifd0, tag::kSoftware, software);
  return dng_close(file) ? 0 : 1;
}

} // namespace

} // namespace fennic

// `samples` must hold as many floats as the handle's own sample list, in the same row-major order.
extern "C" int32_t fennic_mosaic_write_dng(FennicMosaic* mosaic, const float* samples, const char* out_path,
                                           const char* software, const char* enhanced_from) {
  if (mosaic == nullptr || samples == nullptr) return 1;
  try {
    return fennic::writeMosaicDng(*mosaic, samples, out_path, software, enhanced_from);
  } catch (...) {
    return 1;
  }
}
