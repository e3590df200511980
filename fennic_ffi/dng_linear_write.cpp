// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_linear_write_dng: demosaiced 16-bit linear RGB written as a LinearRaw DNG in IFD0,
// with the caller's colour description or the source DNG's own camera profile.
#include "fennic_ffi/dng_entries.h"
#include "fennic_ffi/dng_file.h"
#include "fennic_ffi/dng_source.h"
#include "fennic_ffi/dng_values.h"
#include "fennic_ffi/internal.h"

#include <cmath>

namespace fennic {

namespace {

// Largest width or height the linear writer accepts.
constexpr uint32_t kMaxLinearSide = 65535;

// The DNG camera-profile tags, in the order they are copied from a source.
constexpr uint16_t kProfileTags[] = {50708, 50709, 50778, 50779, 50721, 50722, 50723, 50724, 50964,
                                     50965, 50727, 50728, 50729, 50730, 51109, 50731, 50732, 50734,
                                     50735, 50736, 50931, 50932, 50936, 50941, 50942, 50937, 50938,
                                     50939, 51107, 50981, 50982, 51108, 50940, 51110, 50934};
// Calibration and forward matrices a source may keep in its raw directory.
constexpr uint16_t kRawProfileTags[] = {50723, 50724, 50964, 50965};

// Scales to millionths, used as numerators over 1000000: 0.6722 becomes 672200. The clamp to the
// signed 32-bit range limits values to about ±2147.48.
int64_t micro(double x) {
  return roundClamp(x * 1000000.0, INT32_MIN, INT32_MAX);
}

// Text of nothing but whitespace gives an empty string. This matters for the joined camera name
// below, which is a single space when make and model are both empty.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// Returns 0 on success and 1 on any failure. Pixels go out first and tags are settled afterwards
// in memory, which works because IFD0 is serialised only in dng_close.
int32_t writeLinearDng(const FennicLinearDngParams& p) {
  if (p.width == 0 || p.height == 0 || p.width > kMaxLinearSide || p.height > kMaxLinearSide) return 1;
  if (p.pixels == nullptr || !validPath(p.out_path)) return 1;

  std::unique_ptr<DngSource> source;
  // The source is optional: with no valid path or a failed open the pointer stays null, and the
  // caller's own values are used below.
  if (validPath(p.source_path)) source = openDngSource(p.source_path);

  DngFile file;
  if (!file.open(p.out_path)) return 1;
  if (!dng_create(file)) return 1;
  dng_set_tag(file.ifd0, tag::kNewSubFileType, kTypeLong, {0});

  DngRawImage img;
  img.width = p.width;
  img.height = p.height;
  img.cpp = 3;
  img.bits = 16;
  img.photometric = DngPhotometric::LinearRgb;
  // The caller must supply width * height * 3 samples. The cast comes first so that the product is
  // formed in size_t, as 65535 x 65535 x 3 does not fit in 32 bits.
  img.samples.assign(p.pixels, p.pixels + size_t(p.width) * p.height * 3);
  img.whiteLevels = {65535, 65535, 65535};
  img.blackLevels = {{0, 1}, {0, 1}, {0, 1}};
  if (!dng_write_raw_image(file, file.ifd0, img, DngCropMode::none)) return 1;
  // Swapping with an empty vector releases the memory, which clear() would keep. For 6000 x 4000
  // pixels that is 144 MB.
  std::vector<uint16_t>().swap(img.samples);

  // One or the other, never a mix: when the source has metadata, the caller's ISO, exposure,
  // aperture, focal length and lens are ignored.
  if (source && source->metadata) {
    if (!dng_set_metadata(file, *source->metadata)) return 1;
  } else {
    if (p.iso > 0) add_short_entry(file.exif, tag::kIsoSpeedRatings, uint16_t(roundClamp(p.iso, 0, 65535)));
    auto rational = [&](uint16_t t, double v) {
      // Zero and negative values mean that the fact is unknown and leave the tag out. NaN fails
      // this comparison too.
      if (v > 0) {
        const auto [n, d] = rational_from_real(v);
        add_rational_entry(file.exif, t, n, d);
      }
    };
    rational(tag::kExposureTime, p.exposure_time);
    rational(tag::kFNumber, p.f_number);
    rational(tag::kFocalLength, p.focal_length);
    const std::string lens = text_from_c(p.lens_model);
    if (!lens.empty()) set_lens_model(file.exif, lens);
  }
  remove_maker_note(file.exif);

  bool profileTaken = false;
  // The root directory's profile tags go in first. The raw directory then only fills gaps, so a
  // matrix present in both comes from the root.
  if (p.copy_profile != 0 && source) {
    if (source->root_dir)
      for (uint16_t t : kProfileTags)
        if (const DngEntry* e = source->root_dir->find(t)) file.ifd0.set(*e);
    if (source->raw_dir)
      for (uint16_t t : kRawProfileTags)
        if (const DngEntry* e = source->raw_dir->find(t); e && !file.ifd0.has(t)) file.ifd0.set(*e);
    // The first colour matrix decides whether the source profile counts as usable. Without it the
    // caller's description is used instead.
    profileTaken = file.ifd0.has(tag::kColorMatrix1);
  }
  if (!profileTaken) {
    // Clears whatever part of a profile was copied, so that source tags are not combined with the
    // caller's matrices.
    for (uint16_t t : kProfileTags) file.ifd0.remove(t);
    // Limits the count to the two illuminant and matrix slots. Both tag pairs have consecutive
    // numbers, hence the `+ i` below.
    const int count = std::min(std::max(p.matrix_count, 0), 2);
    for (int i = 0; i < count; ++i) {
      add_short_entry(file.ifd0, uint16_t(tag::kCalibrationIlluminant1 + i), p.illuminant[i]);
      std::vector<int64_t> v;
      for (double x : p.matrix[i]) {
        // Each matrix element takes two integers, numerator then denominator.
        v.push_back(micro(x));
        v.push_back(1000000);
      }
      dng_set_tag(file.ifd0, uint16_t(tag::kColorMatrix1 + i), kTypeSRational, v);
    }
    if (std::isfinite(p.baseline_exposure) && p.baseline_exposure != 0)
      set_baseline_exposure(file.ifd0, int32_t(micro(p.baseline_exposure)));
    remove_as_shot_neutral(file.ifd0);
    if (p.has_as_shot_neutral != 0) {
      std::vector<std::pair<uint32_t, uint32_t>> neutral;
      for (double x : p.as_shot_neutral) neutral.push_back(rational_from_real(x));
      set_as_shot_neutral(file.ifd0, neutral);
    }
  }

  const std::string make = text_from_c(p.make), model = text_from_c(p.model);
  if (!make.empty()) add_ascii_entry(file.ifd0, tag::kMake, make);
  if (!model.empty()) add_ascii_entry(file.ifd0, tag::kModel, model);
  // This tag is among the profile tags, so a name from a source profile that was taken wins.
  // Otherwise the caller's unique name is used, then make and model joined, and with none of these
  // the tag stays absent.
  if (!file.ifd0.has(tag::kUniqueCameraModel)) {
    const std::string unique = text_from_c(p.unique_camera_model);
    const std::string joined = trim(make + " " + model);
    if (!unique.empty())
      set_unique_camera_model(file.ifd0, unique);
    else if (!joined.empty())
      set_unique_camera_model(file.ifd0, joined);
  }
  // The image was described with zero black levels above. The caller's level replaces them here,
  // the same for all three components.
  set_black_level(file.ifd0, p.black_level, p.black_level, p.black_level);
  add_dng_version_entry(file.ifd0, tag::kDngVersion);
  add_dng_version_entry(file.ifd0, tag::kDngBackwardVersion);
  // Runs after the metadata copy, so the caller's orientation takes the place of one from the
  // source. Codes outside 1 to 8 become 1, the upright orientation.
  set_orientation(file.ifd0, p.orientation >= 1 && p.orientation <= 8 ? p.orientation : 1);
  // The raw image was written with DngCropMode::none, so the crop is given here as the whole
  // picture.
  add_long_pair_entry(file.ifd0, tag::kDefaultCropOrigin, 0, 0);
  add_long_pair_entry(file.ifd0, tag::kDefaultCropSize, p.width, p.height);
  if (p.full_size_width != 0 && p.full_size_height != 0) {
    add_long_pair_entry(file.ifd0, tag::kOriginalDefaultFinalSize, p.full_size_width, p.full_size_height);
    add_long_pair_entry(file.ifd0, tag::kOriginalBestQualityFinalSize, p.full_size_width, p.full_size_height);
    add_long_pair_entry(file.ifd0, tag::kOriginalDefaultCropSize, p.full_size_width, p.full_size_height);
  }
  const std::string software = text_from_c(p.software);
  if (!software.empty()) add_ascii_entry(file.ifd0, tag::kSoftware, software);
  const std::string xmp = text_from_c(p.xmp);
  if (!xmp.empty() && !dng_set_xmp(file, std::vector<uint8_t>(xmp.begin(), xmp.end()))) return 1;
  return dng_close(file) ? 0 : 1;
}

} // namespace

} // namespace fennic

// Exceptions, such as a failed allocation, must not cross the C boundary, so they become the
// failure code. Unwinding destroys the DngFile, which closes the output.
extern "C" int32_t fennic_linear_write_dng(const FennicLinearDngParams* params) {
  if (params == nullptr) return 1;
  try {
    return fennic::writeLinearDng(*params);
  } catch (...) {
    return 1;
  }
}
