// SPDX-License-Identifier: GPL-3.0-or-later
// The raw image record, its shot facts and the DNG writers' decoder facts as bytes.
#include "fennic_ffi/helper_records.h"

#include "fennic_ffi/wire.h"

namespace fennic {

namespace {

// Largest counts a record may hold where the raw image has few (pattern cells, matrices).
constexpr uint64_t kMaxSmallCount = 4096;

// A presence byte goes first, then the rectangle only if there is one, so an absent rectangle
// costs one byte and getRect knows whether to read on.
void putRect(WireWriter& w, const std::optional<Rect>& r) {
  w.put(uint8_t(r ? 1 : 0));
  if (r) w.put(*r);
}

// False means the bytes ran out, not that there is no rectangle: a zero flag returns true and
// leaves out as the caller had it, which is empty for the fresh LoadedRaw that readLoadedRaw
// passes.
bool getRect(WireReader& r, std::optional<Rect>& out) {
  uint8_t has = 0;
  if (!r.get(has)) return false;
  if (!has) return true;
  Rect rect;
  if (!r.get(rect)) return false;
  out = rect;
  return true;
}

template <typename T> void putOptional(WireWriter& w, const std::optional<T>& v) {
  w.put(uint8_t(v ? 1 : 0));
  if (v) w.put(*v);
}

// The value is read into a local first, so out is set only once the whole value has arrived.
template <typename T> bool getOptional(WireReader& r, std::optional<T>& out) {
  uint8_t has = 0;
  if (!r.get(has)) return false;
  if (!has) return true;
  T v{};
  if (!r.get(v)) return false;
  out = v;
  return true;
}

// No names or tags are written, so position alone tells the fields apart. getFacts has to read
// them in this order and with these types; two swapped fields of equal size would still parse and
// end up in each other's place.
void putFacts(WireWriter& w, const ShotFacts& f) {
  putOptional(w, f.orientation);
  putOptional(w, f.iso_ratings);
  putOptional(w, f.iso_speed);
  putOptional(w, f.recommended_exposure_index);
  putOptional(w, f.exposure_time);
  putOptional(w, f.f_number);
  putOptional(w, f.aperture_value);
  putOptional(w, f.focal_length);
  w.putText(f.make);
  w.putText(f.model);
}

// The chain stops at the first field that fails and may leave f half filled; readLoadedRaw then
// drops the whole record.
bool getFacts(WireReader& r, ShotFacts& f) {
  return getOptional(r, f.orientation) && getOptional(r, f.iso_ratings) && getOptional(r, f.iso_speed) &&
         getOptional(r, f.recommended_exposure_index) && getOptional(r, f.exposure_time) &&
         getOptional(r, f.f_number) && getOptional(r, f.aperture_value) && getOptional(r, f.focal_length) &&
         r.getText(f.make) && r.getText(f.model);
}

} // namespace

// The order of the writes is the format. A field added, moved or given another width here needs
// the same change in readLoadedRaw.
std::vector<uint8_t> writeLoadedRaw(const LoadedRaw& loaded) {
  const RawImage& raw = loaded.raw;
  WireWriter w;
  w.put(raw.width);
  w.put(raw.height);
  w.put(raw.components);
  w.put(uint8_t(raw.is_float));
  w.putVector(raw.samples);
  w.putVector(raw.float_samples);
  w.putVector(raw.white_levels);
  w.putVector(raw.black_levels);
  w.put(raw.black_rows);
  w.put(raw.black_cols);
  w.put(raw.wb);
  w.put(uint8_t(raw.cfa ? 1 : 0));
  if (raw.cfa) {
    w.put(raw.cfa->width);
    w.put(raw.cfa->height);
    w.putText(raw.cfa->letters);
    w.putVector(raw.cfa->colour);
    w.put(raw.cfa->planes);
  }
  putRect(w, raw.active_area);
  putRect(w, raw.crop_area);
  // The count goes ahead of the pairs because the reader has no other way to know where they stop.
  // It reads each key as a uint16_t, so the key written here must keep that width.
  w.put(uint64_t(raw.colour_matrices.size()));
  for (const auto& [light, matrix] : raw.colour_matrices) {
    w.put(light);
    w.putVector(matrix);
  }
  w.put(int32_t(raw.orientation));
  w.put(uint8_t(raw.rotated_storage));
  w.putText(raw.make);
  w.putText(raw.model);
  w.put(uint8_t(raw.is_dng));
  w.put(uint8_t(loaded.facts ? 1 : 0));
  if (loaded.facts) putFacts(w, *loaded.facts);
  w.putText(loaded.xmp);
  return std::move(w.bytes());
}

// Reads what writeLoadedRaw wrote, field by field. Each failed read or check gives up the whole
// record, so a partly filled image is never returned.
std::optional<LoadedRaw> readLoadedRaw(const uint8_t* data, size_t size) {
  WireReader r(data, size);
  LoadedRaw loaded;
  RawImage& raw = loaded.raw;
  uint8_t isFloat = 0, hasCfa = 0, rotated = 0, isDng = 0, hasFacts = 0;
  int32_t orientation = 0;
  uint64_t matrices = 0;
  if (!(r.get(raw.width) && r.get(raw.height) && r.get(raw.components) && r.get(isFloat) &&
        r.getVector(raw.samples) && r.getVector(raw.float_samples) && r.getVector(raw.white_levels) &&
        r.getVector(raw.black_levels) && r.get(raw.black_rows) && r.get(raw.black_cols) && r.get(raw.wb) &&
        r.get(hasCfa)))
    return std::nullopt;
  // Flags travel as bytes and become bool by comparison, so a byte such as 7 counts as true and no
  // odd value is ever stored in a bool.
  raw.is_float = isFloat != 0;
  if (hasCfa) {
    CfaPattern cfa;
    if (!(r.get(cfa.width) && r.get(cfa.height) && r.getText(cfa.letters) && r.getVector(cfa.colour) &&
          r.get(cfa.planes)))
      return std::nullopt;
    // The pattern's own invariant, which at() relies on.
    if (cfa.width == 0 || cfa.height == 0 || uint64_t(cfa.width) * cfa.height != cfa.colour.size())
      return std::nullopt;
    raw.cfa = std::move(cfa);
  }
  // The count is checked before the loop uses it: 4096 matrices pass, 4097 refuse the record.
  if (!getRect(r, raw.active_area) || !getRect(r, raw.crop_area) || !r.get(matrices) ||
      matrices > kMaxSmallCount)
    return std::nullopt;
  for (uint64_t i = 0; i < matrices; ++i) {
    uint16_t light = 0;
    std::vector<float> matrix;
    if (!r.get(light) || !r.getVector(matrix)) return std::nullopt;
    // A light that occurs twice keeps the later matrix.
    raw.colour_matrices[light] = std::move(matrix);
  }
  if (!(r.get(orientation) && r.get(rotated) && r.getText(raw.make) && r.getText(raw.model) && r.get(isDng) &&
        r.get(hasFacts)))
    return std::nullopt;
  raw.orientation = orientation;
  raw.rotated_storage = rotated != 0;
  raw.is_dng = isDng != 0;
  if (hasFacts) {
    ShotFacts facts;
    if (!getFacts(r, facts)) return std::nullopt;
    loaded.facts = std::move(facts);
  }
  // Bytes left over refuse the record too, which catches a writer and a reader that disagree on
  // the layout.
  if (!r.getText(loaded.xmp) || !r.atEnd()) return std::nullopt;
  // The samples must be what the description says, as the stages after loading assume.
  const uint64_t expected = uint64_t(raw.width) * raw.height * raw.components;
  const uint64_t held = raw.is_float ? raw.float_samples.size() : raw.samples.size();
  // No samples at all is accepted, for a record that only describes the image. Otherwise the count
  // must match exactly: 6000 x 4000 with 1 component needs 24,000,000 samples.
  if (held != 0 && held != expected) return std::nullopt;
  if (raw.black_levels.size() > kMaxSmallCount || raw.white_levels.size() > kMaxSmallCount)
    return std::nullopt;
  return loaded;
}

std::vector<uint8_t> writeDecoderFacts(const DecoderFacts& f) {
  WireWriter w;
  w.put(uint8_t(f.is_dng));
  w.put(f.iso_speed);
  w.put(f.shutter);
  w.put(f.aperture);
  w.put(f.focal_len);
  w.put(f.timestamp);
  w.putText(f.artist);
  w.putText(f.xmp);
  return std::move(w.bytes());
}

// The end of the data is part of the same chain, so a record that is too long is refused like one
// that is too short.
std::optional<DecoderFacts> readDecoderFactsRecord(const uint8_t* data, size_t size) {
  WireReader r(data, size);
  DecoderFacts f;
  uint8_t isDng = 0;
  if (!(r.get(isDng) && r.get(f.iso_speed) && r.get(f.shutter) && r.get(f.aperture) && r.get(f.focal_len) &&
        r.get(f.timestamp) && r.getText(f.artist) && r.getText(f.xmp) && r.atEnd()))
    return std::nullopt;
  f.is_dng = isDng != 0;
  return f;
}

} // namespace fennic
