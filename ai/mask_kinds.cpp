// SPDX-License-Identifier: GPL-3.0-or-later
// The kind texts of AI masks and the class lists of the scene groups.
#include "ai/mask_kinds.h"

#include "develop/mask_records.h"

namespace pm::ai {

// Delegates to the develop side so both layers agree on the alias; purposeOf in the provider
// relies on it before comparing kinds.
std::string normalizeMaskKind(const std::string& kind) {
  return pm::develop::JWNormalizeMaskKind(kind);
}

// The alias is not resolved here, so "background" gets an empty list like any unknown text.
std::vector<std::string> sceneClassesFor(const std::string& kind) {
  if (kind == "water") return {"river", "sea", "water (other)"};
  if (kind == "vegetation") return {"tree", "grass", "flower", "potted plant"};
  if (kind == "architecture")
    return {"building (other)", "house",        "roof",           "bridge",        "door",
            "stairs",           "fence",        "wall (brick)",   "wall (stone)",  "wall (tile)",
            "wall (wood)",      "wall (other)", "window (blind)", "window (other)"};
  if (kind == "ground")
    return {"road", "pavement",     "dirt",     "sand",     "gravel",       "rock",
            "snow", "playingfield", "railroad", "platform", "floor (wood)", "floor (other)"};
  return {};
}

// "sky" needs its own test because its class list is empty: "water" yields three labels and is
// true, "people" yields none and is false.
bool isSceneKind(const std::string& kind) {
  return kind == "sky" || !sceneClassesFor(kind).empty();
}

} // namespace pm::ai
