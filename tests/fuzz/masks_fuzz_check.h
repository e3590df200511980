// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer targets mask_list and spot_list
// and the fixed-seed mutation test. A read that fails names its fault and leaves no records; a
// read that succeeds writes a text that reads again with the same layers, components and strokes
// (spots) and settles after one more round; an edit of a text that does not read answers
// nothing, an edit of one that does answers a text that reads.
#pragma once

#include "editor/ai_mask_lists.h"
#include "editor/mask_list_json.h"
#include "editor/mask_parameter_edits.h"
#include "editor/new_mask_lists.h"
#include "editor/spot_list_edits.h"
#include "editor/spot_list_json.h"
#include "editor/spot_source.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_image.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor::fuzz {

using fuzz_support::require;

// The first fault names an offset within the text (or at its end).
inline void requireFault(const std::string& error, size_t size) {
  require(!error.empty());
  const size_t at = error.rfind("(offset ");
  if (at != std::string::npos) require(std::strtoull(error.c_str() + at + 8, nullptr, 10) <= size);
}

inline bool readsAsMasks(const std::optional<std::string>& text) {
  std::vector<JWMaskLayer> layers;
  return text && readMaskList(*text, layers);
}

inline bool readsAsSpots(const std::optional<std::string>& text) {
  std::vector<JWSpot> spots;
  return text && (text->empty() || readSpotList(*text, spots));
}

inline void checkMaskList(std::string_view data) {
  const std::string text(data);
  std::vector<JWMaskLayer> layers;
  std::string error;
  const bool ok = readMaskList(text, layers, &error);
  // The edits answer nothing for a text that does not read, and readable texts otherwise.
  const std::optional<std::string> edits[] = {
      applyMaskParameters(text, {{"a", 50}, {"inv", 1}, {"f", 20}, {"lo", 70}, {"near", 5}}),
      setMaskListAmount(text, 25),
      renameMaskList(text, "fuzz"),
      invertMaskList(text),
      setMaskRangeValue(text, "lo", 20),
      setMaskRangeValue(text, "df", 20),
      removeMaskColorSample(text, 0),
      replaceObjectsComponent(text, std::nullopt),
      replaceObjectsComponent(text, emptyObjectsMaskList()),
      regenerateRasterMasks(text, "fuzz"),
  };
  if (!ok) {
    requireFault(error, text.size());
    require(layers.empty());
    for (const std::optional<std::string>& e : edits) require(!e);
    require(maskListAmount(text) == -1);
    require(maskParameters(text).empty());
    require(maskComponentKinds(text).empty());
    return;
  }
  require(error.empty());
  for (const std::optional<std::string>& e : edits) require(!e || readsAsMasks(e));

  const std::string written = writeMaskList(layers);
  if (written.empty()) {
    require(layers.empty());
    return;
  }
  std::vector<JWMaskLayer> again;
  require(readMaskList(written, again));
  require(again.size() == layers.size());
  for (size_t l = 0; l < layers.size(); ++l) {
    require(again[l].components.size() == layers[l].components.size());
    for (size_t c = 0; c < layers[l].components.size(); ++c)
      require(again[l].components[c].strokes.size() == layers[l].components[c].strokes.size());
  }
  // The text settles after one more round: an adjustment of a few millionths is kept in "adj" but
  // written as 0, which the next round leaves out; nothing else moves.
  const std::string settled = writeMaskList(again);
  std::vector<JWMaskLayer> third;
  require(readMaskList(settled, third));
  require(writeMaskList(third) == settled);
}

// A small uniform picture for the spot edits that need one.
inline CGImageRef fuzzPicture() {
  static CGImageRef image = [] {
    std::vector<uint8_t> px(size_t(40) * 40 * 4, 120);
    CFRef<const __CFData> data(CFDataCreateWithVector(std::move(px)));
    CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
    return CGImageCreate(40, 40, 8, 32, 160, nullptr, kBitmapAlphaNoneSkipLast, provider.get());
  }(); // kept for the process
  return image;
}

inline void checkSpotList(std::string_view data) {
  const std::string text(data);
  std::vector<JWSpot> spots;
  std::string error;
  const bool ok = readSpotList(text, spots, &error);
  const std::optional<std::string> edits[] = {
      editSpotParameters(text, 0, {{"mode", 1}, {"size", 0.1}, {"opacity", 40}}),
      autoSpotSource(text, 0, fuzzPicture(), 0, 0, 1, 1),
  };
  const std::optional<std::string> dust =
      addDustSpots(text, {{0.5, 0.5, 0.01}, {0.25, 0.75, 0.02}}, 50, fuzzPicture(), 0, 0, 1, 1);
  if (!ok) {
    requireFault(error, text.size());
    require(spots.empty());
    for (const std::optional<std::string>& e : edits) require(!e);
    // An empty text is no spots yet; any other text that does not read is left as it is.
    require(text.empty() ? dust.has_value() : !dust);
    require(spotCount(text) == 0);
    require(!spotHasSource(text, 0));
    require(spotParameters(0, text).empty());
    return;
  }
  require(error.empty());
  for (const std::optional<std::string>& e : edits) require(!e || readsAsSpots(e));
  require(dust && readsAsSpots(dust) && spotCount(*dust) == spots.size() + 2);

  const std::string written = writeSpotList(spots);
  if (written.empty()) {
    require(spots.empty());
    return;
  }
  std::vector<JWSpot> again;
  require(readSpotList(written, again));
  require(again.size() == spots.size());
  require(writeSpotList(again) == written);
}

} // namespace pm::editor::fuzz
