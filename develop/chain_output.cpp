// SPDX-License-Identifier: GPL-3.0-or-later
// The output queries of a chain.
#include "develop/chain_output.h"

#include "decode/develop_map.h"
#include "develop/node_spaces.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace chain_output_detail {

using pm::decode::ChainStep;
using pm::decode::ChainStepList;
using K = ns::Any::Kind;

bool takesPart(const ChainStep& step) {
  // The null test has to come first, as a list may hold null steps.
  return step && step->enabled && step->kind == pm::decode::JWChainNodeKind::develop;
}

// A switch in a develop map: 0.5 counts as on, so does the string "1"; the string "true" does not.
bool switchOn(const ns::Any* value) {
  if (!value) return false;
  switch (value->kind) {
  case K::Bool:
  case K::Int:
  case K::UInt:
  case K::String:
    return value->integerValue() != 0;
  case K::Double:
    return value->real != 0;
  default:
    return false;
  }
}

// Settings are read only after takesPart has ruled out null steps, so the queries can pass any
// list entry.
bool asksForHDR(const ChainStep& step) {
  return takesPart(step) && switchOn(step->settings.find("cr.hdr"));
}

// The pointer refers to text inside the step's settings and is valid only while they live
// unchanged; callers copy it at once.
const std::string* nonEmptyText(const ChainStep& step, std::string_view key) {
  const ns::Any* value = step->settings.find(key);
  return value && value->kind == K::String && !value->text.empty() ? &value->text : nullptr;
}

} // namespace chain_output_detail

bool JWChainWantsHDR(const pm::decode::ChainStepList& steps) {
  return std::any_of(steps.begin(), steps.end(), chain_output_detail::asksForHDR);
}

bool JWChainWantsP3(const pm::decode::ChainStepList& steps) {
  namespace d = chain_output_detail;
  // Both switches must be on in one step: HDR in one step and P3 in another do not add up.
  return std::any_of(steps.begin(), steps.end(), [](const d::ChainStep& step) {
    return d::asksForHDR(step) && d::switchOn(step->settings.find("cr.p3"));
  });
}

float JWChainHDRCeiling(const pm::decode::ChainStepList& steps) {
  namespace d = chain_output_detail;
  // Ceilings up to about 4 times white are the SDR range.
  constexpr float kLowest = 3.99f, kHighest = 1024;
  for (const auto& step : steps) {
    if (!d::asksForHDR(step)) continue;
    const ns::Any* value = step->settings.find("cr.hdrCeiling");
    if (!value) continue;
    // Other kinds hold no number, so the step is passed over like one without the setting.
    if (!(value->kind == d::K::Bool || value->kind == d::K::Int || value->kind == d::K::UInt ||
          value->kind == d::K::Double || value->kind == d::K::String))
      continue;
    const float ceiling = pm::decode::clampedFloat(value->doubleValue());
    // An unusable ceiling does not end the search: with 2 in one HDR step and 8 in the next, the
    // result is 8. A first ceiling of 5000 is returned as 1024.
    if (std::isnan(ceiling) || !(ceiling > kLowest)) continue;
    return std::min(ceiling, kHighest);
  }
  return 0;
}

std::string JWChainOutputName(const pm::decode::ChainStepList& steps) {
  namespace d = chain_output_detail;
  // An explicit name in any HDR step beats the P3 switch, even one set in an earlier step.
  for (const auto& step : steps)
    if (d::asksForHDR(step))
      if (const std::string* name = d::nonEmptyText(step, "cr.output")) return *name;
  return JWChainWantsP3(steps) ? "p3-d65" : std::string();
}

std::string JWChainICCName(const pm::decode::ChainStepList& steps) {
  namespace d = chain_output_detail;
  // HDR is asked of the chain as a whole, so the loop below may take the profile from a step that
  // is not HDR itself.
  if (!JWChainWantsHDR(steps)) return {};
  for (const auto& step : steps)
    if (d::takesPart(step))
      if (const std::string* name = d::nonEmptyText(step, "cr.icc")) return *name;
  return {};
}

int32_t JWChainWorkingSpace(const pm::decode::ChainStepList& steps) {
  namespace d = chain_output_detail;
  for (const auto& step : steps) {
    if (!d::asksForHDR(step)) continue;
    const ns::Any* value = step->settings.find("cr.workingSpace");
    if (!value || value->kind != d::K::String) continue;
    // Row 0 doubles as the answer for no usable space, so a name that maps to it lets a later HDR
    // step decide.
    if (const int32_t row = JWNodeColorSpaceIndex(value->text); row != 0) return row;
  }
  return 0;
}

} // namespace pm::develop
