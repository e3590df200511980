// SPDX-License-Identifier: GPL-3.0-or-later
// Typed entry operations the DNG write functions use on IFD0 and the EXIF directory.
#pragma once

#include "fennic_ffi/dng_directory.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fennic {

// Tags the write functions touch by name.
namespace tag {
// Names the tag numbers and declares the helpers that write them into a DngDirectory. Callers pick
// a constant for the generic add functions, or use a helper that already carries its tag. The
// numbers are those stored in the file, so changing one changes which field readers see. The
// directory keeps its entries sorted by tag, so neither the order of this list nor the order of
// calls affects the entry order.
constexpr uint16_t kNewSubFileType = 254;
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kMake = 271;
constexpr uint16_t kModel = 272;
// Values here are positions within the file, matched one to one with kStripByteCounts, so they
// hold only for the layout they were computed for.
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kOrientation = 274;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kSoftware = 305;
constexpr uint16_t kDateTime = 306;
constexpr uint16_t kArtist = 315;
constexpr uint16_t kTileWidth = 322;
constexpr uint16_t kTileLength = 323;
// Tiled counterpart of the strip offsets, likewise paired by index with kTileByteCounts.
constexpr uint16_t kTileOffsets = 324;
constexpr uint16_t kTileByteCounts = 325;
// Holds offsets of further directories, so a copied entry points to the right place only if those
// directories lie at the same offsets.
constexpr uint16_t kSubIfds = 330;
constexpr uint16_t kSampleFormat = 339;
constexpr uint16_t kXmp = 700;
// Stands ahead of the lower 33421 and 33422, which is harmless because the directory sorts by
// number.
constexpr uint16_t kCopyright = 33432;
constexpr uint16_t kCfaRepeatPatternDim = 33421;
constexpr uint16_t kCfaPattern = 33422;
constexpr uint16_t kExposureTime = 33434;
constexpr uint16_t kFNumber = 33437;
// Its value is the offset of the EXIF directory, which has entries of its own; copying this entry
// alone doesn't copy them.
constexpr uint16_t kExifIfd = 34665;
constexpr uint16_t kGpsIfd = 34853;
constexpr uint16_t kIsoSpeedRatings = 34855;
constexpr uint16_t kExifVersion = 36864;
constexpr uint16_t kFocalLength = 37386;
constexpr uint16_t kMakerNote = 37500;
constexpr uint16_t kLensModel = 42036;
constexpr uint16_t kDngVersion = 50706;
constexpr uint16_t kDngBackwardVersion = 50707;
constexpr uint16_t kUniqueCameraModel = 50708;
constexpr uint16_t kCfaPlaneColor = 50710;
constexpr uint16_t kCfaLayout = 50711;
constexpr uint16_t kLinearizationTable = 50712;
constexpr uint16_t kBlackLevelRepeatDim = 50713;
constexpr uint16_t kBlackLevel = 50714;
constexpr uint16_t kBlackLevelDeltaH = 50715;
constexpr uint16_t kBlackLevelDeltaV = 50716;
constexpr uint16_t kWhiteLevel = 50717;
constexpr uint16_t kDefaultScale = 50718;
constexpr uint16_t kDefaultCropOrigin = 50719;
constexpr uint16_t kDefaultCropSize = 50720;
constexpr uint16_t kColorMatrix1 = 50721;
constexpr uint16_t kColorMatrix2 = 50722;
constexpr uint16_t kCameraCalibration1 = 50723;
constexpr uint16_t kCameraCalibration2 = 50724;
constexpr uint16_t kAsShotNeutral = 50728;
constexpr uint16_t kBaselineExposure = 50730;
constexpr uint16_t kMakerNoteSafety = 50741;
constexpr uint16_t kCalibrationIlluminant1 = 50778;
constexpr uint16_t kCalibrationIlluminant2 = 50779;
constexpr uint16_t kBestQualityScale = 50780;
constexpr uint16_t kActiveArea = 50829;
constexpr uint16_t kMaskedAreas = 50830;
constexpr uint16_t kForwardMatrix1 = 50964;
constexpr uint16_t kForwardMatrix2 = 50965;
constexpr uint16_t kPreviewColorSpace = 50970;
constexpr uint16_t kOriginalDefaultFinalSize = 51089;
constexpr uint16_t kOriginalBestQualityFinalSize = 51090;
constexpr uint16_t kOriginalDefaultCropSize = 51091;
} // namespace tag

void add_ascii_entry(DngDirectory& dir, uint16_t tag, const std::string& text);
void add_short_entry(DngDirectory& dir, uint16_t tag, uint16_t value);
// The denominator isn't checked: 0 is stored as given, and DngEntry::realAt then reads the element
// as 0.
void add_rational_entry(DngDirectory& dir, uint16_t tag, uint32_t numerator, uint32_t denominator);
// Writes one entry with a count of 2, keeping the argument order, so element 0 is the first value.
void add_long_pair_entry(DngDirectory& dir, uint16_t tag, uint32_t first, uint32_t second);
// BYTE[4] = 1, 4, 0, 0.
void add_dng_version_entry(DngDirectory& dir, uint16_t tag);
// Stores the code as given, without checking its range.
void set_orientation(DngDirectory& dir, uint16_t value);
// Always writes three SHORT elements in argument order, replacing a black level of any other type
// or count.
void set_black_level(DngDirectory& dir, uint16_t l0, uint16_t l1, uint16_t l2);
// SRATIONAL (micro_ev, 1000000).
void set_baseline_exposure(DngDirectory& dir, int32_t micro_ev);
// Each pair is numerator then denominator, and the entry's count equals the number of pairs.
void set_as_shot_neutral(DngDirectory& dir, const std::vector<std::pair<uint32_t, uint32_t>>& rationals);
void set_unique_camera_model(DngDirectory& dir, const std::string& text);
void set_lens_model(DngDirectory& dir, const std::string& text);
// Does nothing when the tag is absent, so it can be called without a check.
void remove_as_shot_neutral(DngDirectory& dir);
// Drops only the note itself; an entry under kMakerNoteSafety stays in the directory.
void remove_maker_note(DngDirectory& dir);
// Copies every entry of `source` whose tag `target` lacks; target's own entries win.
void merge_missing_entries(DngDirectory& target, const DngDirectory& source);
// Null when the tag is absent. Otherwise the directory still owns the entry, and the pointer must
// not be used after that entry is removed or the directory is destroyed.
const DngEntry* find_maker_note_safety(const DngDirectory& dir);

} // namespace fennic
