// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through for the Negative Development record and the develop
// chain, shared by the targets negative_settings and develop_chain. The record: a text that reads
// writes one that reads back to the same text, with every field in its range. The chain: every
// answer is a chain that reads, with the layer counts the operation promises; a text that is not
// plain is never replaced by an insert.
#pragma once

#include "editor/maskengine.h"
#include "editor/negative_settings.h"
#include "foundation/json.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pm::editor::fuzz {

// Fails loudly, naming the check, where a sanitizer would stop the run.
inline void requireThat(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "develop chain check failed at line %d\n", line);
  std::abort();
}

inline void checkNegativeSettings(std::string_view text) {
  const auto s = pm::negative::fromJson(text);
  if (!s) return;
  const auto in = [](double x, double lo, double hi) { return x >= lo && x <= hi; };
  requireThat(s->film >= 0 && s->film <= 2 && s->tone >= 0 && s->tone <= 11 && s->wb >= 0 && s->wb <= 5);
  requireThat(in(s->exposure, -5, 0) && in(s->presat, 1, 5) && in(s->border, 0, 25) && in(s->glow, 0, 10));
  requireThat(in(s->brightness, -100, 100) && in(s->temp, -100, 100) && in(s->blackClip, 0, 10));
  for (const auto* v : {&s->base, &s->black, &s->white, &s->means}) {
    requireThat(v->empty() || v->size() == 3);
    for (double x : *v) requireThat(in(x, 0, 1));
  }
  const std::string written = s->toJson();
  const auto again = pm::negative::fromJson(written);
  requireThat(again.has_value());
  requireThat(again->toJson() == written);
}

inline bool readsAsChain(const std::string& text) {
  vxjson::JsonValue v;
  return vxjson::parse(text, &v) && v.kind == vxjson::JsonValue::Kind::Array;
}

inline void checkDevelopChain(std::string_view input) {
  using namespace pm::editor::maskengine;
  const std::string chain(input);
  const auto layers = listLayers(chain);
  const bool plain = isPlainLayerChain(chain);
  const auto inserted = insertLayer(chain, std::nullopt);
  if (!readsAsChain(chain) && !chain.empty()) {
    requireThat(!plain && !inserted && layers.empty());
    return;
  }
  requireThat(inserted.has_value());
  requireThat(readsAsChain(inserted->first));
  const auto after = listLayers(inserted->first);
  requireThat(after.size() == layers.size() + 1); // a fresh chain's base node is no layer
  requireThat(findLayer(inserted->first, inserted->second).has_value());

  for (const LayerEntry& layer : layers) {
    // A layer without an id cannot be named, so nothing edits it.
    if (layer.id.empty()) {
      requireThat(!getSlots(chain, layer.id) && !setBypass(chain, layer.id, 1) &&
                  !removeLayer(chain, layer.id));
      continue;
    }
    for (const auto& answer : {setSlots(chain, layer.id, {{0, 0.5}, {90, 3}}), setBypass(chain, layer.id, 5),
                               setCurve(chain, layer.id, 5, {0, 0.1, 1, 0.9}),
                               setLab(chain, layer.id, {{0, 0, 1, 1}}, true, false),
                               resetCurves(chain, layer.id), setLayerEnabled(chain, layer.id, !layer.enabled),
                               moveLayer(chain, layer.id, 0), removeLayer(chain, layer.id)}) {
      if (answer) requireThat(readsAsChain(*answer));
    }
    const auto slots = getSlots(chain, layer.id);
    requireThat(slots && slots->size() == 101);
    const auto curves = getCurves(chain, layer.id);
    requireThat(curves.has_value());
    for (const auto& c : curves->curves) requireThat(c.size() >= 4 && c.size() % 2 == 0);
    if (const auto removed = removeLayer(chain, layer.id))
      requireThat(listLayers(*removed).size() + 1 == layers.size());
  }
}

} // namespace pm::editor::fuzz
