// SPDX-License-Identifier: GPL-3.0-or-later
// Typed entry operations on DNG directories: each builds one fixed-form entry and sets it.
#include "fennic_ffi/dng_entries.h"

namespace fennic {

// Thin wrappers that fix the type and shape of an entry and pass it to dng_set_tag or
// dng_set_bytes. The add functions take the tag from the caller, while the set and remove
// functions name it themselves. Both kinds of setter replace an existing entry, so the last call
// for a tag wins; only the merge leaves present entries alone.
void add_ascii_entry(DngDirectory& dir, uint16_t t, const std::string& text) {
  dng_set_bytes(dir, t, kTypeAscii, std::vector<uint8_t>(text.begin(), text.end()));
}

void add_short_entry(DngDirectory& dir, uint16_t t, uint16_t value) {
  dng_set_tag(dir, t, kTypeShort, {value});
}

void add_rational_entry(DngDirectory& dir, uint16_t t, uint32_t numerator, uint32_t denominator) {
  dng_set_tag(dir, t, kTypeRational, {numerator, denominator});
}

void add_long_pair_entry(DngDirectory& dir, uint16_t t, uint32_t first, uint32_t second) {
  dng_set_tag(dir, t, kTypeLong, {first, second});
}

void add_dng_version_entry(DngDirectory& dir, uint16_t t) {
  dng_set_tag(dir, t, kTypeByte, {1, 4, 0, 0});
}

void set_orientation(DngDirectory& dir, uint16_t value) {
  dng_set_tag(dir, tag::kOrientation, kTypeShort, {value});
}

void set_black_level(DngDirectory& dir, uint16_t l0, uint16_t l1, uint16_t l2) {
  dng_set_tag(dir, tag::kBlackLevel, kTypeShort, {l0, l1, l2});
}

// A fixed denominator of one million keeps the value exact in integers: -500000 is stored as
// -500000/1000000 and reads back as -0.5.
void set_baseline_exposure(DngDirectory& dir, int32_t micro_ev) {
  dng_set_tag(dir, tag::kBaselineExposure, kTypeSRational, {micro_ev, 1000000});
}

void set_as_shot_neutral(DngDirectory& dir, const std::vector<std::pair<uint32_t, uint32_t>>& rationals) {
  std::vector<int64_t> values;
  // Flattens the pairs into the numerator, denominator sequence that rational entries expect. An
  // empty list still sets the tag, with a count of 0.
  for (const auto& [n, d] : rationals) {
    values.push_back(n);
    values.push_back(d);
  }
  dng_set_tag(dir, tag::kAsShotNeutral, kTypeRational, values);
}

void set_unique_camera_model(DngDirectory& dir, const std::string& text) {
  add_ascii_entry(dir, tag::kUniqueCameraModel, text);
}

void set_lens_model(DngDirectory& dir, const std::string& text) {
  add_ascii_entry(dir, tag::kLensModel, text);
}

void remove_as_shot_neutral(DngDirectory& dir) {
  dir.remove(tag::kAsShotNeutral);
}

void remove_maker_note(DngDirectory& dir) {
  dir.remove(tag::kMakerNote);
}

void merge_missing_entries(DngDirectory& target, const DngDirectory& source) {
  // Entries are copied whole, type and count included, and the source stays unchanged. Since
  // present tags are skipped, a second merge from the same source adds nothing.
  for (const auto& [t, entry] : source.entries())
    if (!target.has(t)) target.set(entry);
}

const DngEntry* find_maker_note_safety(const DngDirectory& dir) {
  return dir.find(tag::kMakerNoteSafety);
}

} // namespace fennic
