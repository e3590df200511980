// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test of the one tag scanner and its readers: the scanner's list must be consistent, a
// scan said to read as the strict rules do must list what they list, the sidecar patcher must
// answer alike from a given scan and from the text, lookups must stay inside the text, the develop
// map and the list parsers must never crash, entity decoding never grows a text, and parameter
// text must be stable after one round trip.
#pragma once

#include "decode/develop_map.h"
#include "decode/develop_slots.h"
#include "decode/parameter_text.h"

#include "tests/fuzz/fuzz_require.h"
#include "xmp/namespaces.h"
#include "xmp/xmp_text.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode::fuzz {

using fuzz_support::require;

inline void checkTags(std::string_view text, const std::vector<XmpTag>& tags) {
  size_t previousEnd = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    const XmpTag& t = tags[i];
    require(t.kind == 0 || t.kind == 1);
    require(!t.name.empty());
    require(t.tagStart >= previousEnd && t.tagStart < t.tagEnd && t.tagEnd <= text.size());
    require(text[t.tagStart] == '<' && text[t.tagEnd - 1] == '>');
    previousEnd = t.tagEnd;
    require(t.parent < static_cast<int32_t>(i));
    if (t.parent >= 0) require(tags[static_cast<size_t>(t.parent)].kind == 0);
    if (t.kind == 1) require(t.parent == -1 && t.attributes.empty() && t.closeIndex == -1);
    if (t.closeIndex >= 0) {
      require(t.closeIndex > static_cast<int32_t>(i) && static_cast<size_t>(t.closeIndex) < tags.size());
      require(!t.selfClosing && tags[static_cast<size_t>(t.closeIndex)].name == t.name);
    }
    for (const auto& a : t.attributes) {
      require(t.tagStart < a.nameStart && a.nameStart < a.valueStart && a.valueStart <= a.valueEnd);
      require(a.valueEnd < t.tagEnd);
      require(text.substr(a.nameStart, a.name.size()) == a.name);
    }
  }
}

inline bool sameTags(const std::vector<XmpTag>& a, const std::vector<XmpTag>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const XmpTag &x = a[i], &y = b[i];
    if (x.kind != y.kind || x.name != y.name || x.tagStart != y.tagStart || x.tagEnd != y.tagEnd ||
        x.selfClosing != y.selfClosing || x.parent != y.parent || x.closeIndex != y.closeIndex ||
        x.attributes.size() != y.attributes.size())
      return false;
    for (size_t k = 0; k < x.attributes.size(); ++k) {
      const auto &p = x.attributes[k], &q = y.attributes[k];
      if (p.name != q.name || p.nameStart != q.nameStart || p.valueStart != q.valueStart || p.valueEnd != q.valueEnd)
        return false;
    }
  }
  return true;
}

// The one scan: where the lenient scan says the strict rules read the text alike, they do; the
// patcher answers from a given scan as from the text.
inline void checkOneScan(std::string_view text) {
  const pm::xmp::XmpScan scan = pm::xmp::scanXmpText(text);
  checkTags(text, scan.tags);
  bool strictComplete = false;
  const std::vector<XmpTag> strict =
      pm::xmp::scanXmpPropertyTags(text, &strictComplete, pm::xmp::TagScanRules::strict);
  checkTags(text, strict);
  if (scan.strictSame) require(strictComplete == scan.complete && sameTags(strict, scan.tags));
  const pm::xmp::XmpScan everyTag = pm::xmp::scanXmpText(text, true);
  require(everyTag.complete == scan.complete && everyTag.strictSame == scan.strictSame);
  require(sameTags(everyTag.tags, scan.tags) && sameTags(everyTag.allTags, scanXmpTags(text)));
  const pm::xmp::DescriptionTag fromText = pm::xmp::findDescriptionTag(text);
  for (const pm::xmp::XmpScan* given : {&scan, &everyTag}) {
    const pm::xmp::DescriptionTag fromScan = pm::xmp::findDescriptionTag(*given);
    require(fromScan.found == fromText.found && fromScan.start == fromText.start && fromScan.end == fromText.end &&
            fromScan.attributes.size() == fromText.attributes.size());
  }
  if (fromText.found) {
    require(fromText.start < fromText.end && fromText.end < text.size() && text[fromText.end] == '>');
    for (const auto& a : fromText.attributes) require(a.quote == '"' || a.quote == '\'');
  }
  const auto patched = pm::xmp::patchDescription(text, {{" ", "xmp:Rating", '"', "4"}}, {"xmp:Label"});
  require(patched.has_value() == fromText.found);
}

inline void checkInput(std::string_view text) {
  checkOneScan(text);
  const std::vector<XmpTag> tags = scanXmpTags(text);
  checkTags(text, tags);
  // The readers' shorter list finds exactly what the whole list finds.
  bool complete = false, propertiesComplete = false;
  scanXmpTags(text, &complete);
  const std::vector<XmpTag> propertyTags = scanXmpPropertyTags(text, &propertiesComplete);
  checkTags(text, propertyTags);
  require(complete == propertiesComplete && propertyTags.size() <= tags.size());
  for (std::string_view name : {"Exposure2012", "Tint", "ToneCurvePV2012Red", "Look", "Name"}) {
    XmpValueRange r = findXmpProperty(text, tags, pm::xmp::ns::kDevelopSettings, name);
    if (r.found) require(r.start <= r.end && r.end <= text.size());
    const XmpValueRange p = findXmpProperty(text, propertyTags, pm::xmp::ns::kDevelopSettings, name);
    require(p.found == r.found && p.start == r.start && p.end == r.end && p.isAttribute == r.isAttribute);
  }
  // The writers' table of the namespace's properties holds, for each name, what the one-name lookup
  // finds, and no name that lookup misses.
  const pm::xmp::PhotoDescriptions roles = pm::xmp::photoDescriptions(text, tags);
  const pm::xmp::PhotoProperties present =
      pm::xmp::firstPhotoProperties(text, tags, roles, pm::xmp::ns::kDevelopSettings);
  for (std::string_view name : {"Exposure2012", "Tint", "ToneCurvePV2012Red", "Look", "Name"}) {
    const XmpValueRange r = findXmpProperty(text, tags, roles, pm::xmp::ns::kDevelopSettings, name);
    const auto at = present.find(name);
    require(r.found == (at != present.end()));
    if (r.found) require(at->second.start == r.start && at->second.end == r.end && at->second.tag == r.tag);
  }
  for (const auto& [name, range] : present) {
    const XmpValueRange r = findXmpProperty(text, tags, roles, pm::xmp::ns::kDevelopSettings, name);
    require(r.found && r.start == range.start && r.end == range.end && r.isAttribute == range.isAttribute);
  }
  require(decodeXmlEntities(text).size() <= text.size());

  JWDevelopSettingMap map;
  JWDevelopXMPReport report;
  const bool found = JWDevelopFromXMP(text, map, &report);
  require(found == (report.fields > 0));
  const std::vector<double> slots = JWIndexedArray(map, "cr.adj.");
  require(slots.size() == 77 || slots.size() == 101);
  // Every value read is finite, a slot's within its range, a curve within its point bound.
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto& range = pm::editor::kDevelopSlotRanges[i];
    require(slots[i] >= range.minValue && slots[i] <= range.maxValue);
  }
  for (const auto& [key, value] : map) require(value.isText || std::isfinite(value.number));
  for (std::string_view prefix : {"cr.tc.", "cr.tcR.", "cr.tcG.", "cr.tcB.", "cr.tcL.", "cr.tcLa.", "cr.tcLb."})
    if (const auto n = map.find(std::string(prefix) + "n"); n != map.end())
      require(n->second.number <= 2.0 * kMaxCurvePoints);
  const std::vector<double> wheels = JWIndexedArray(map, "cr.cw.");
  require(wheels.size() == 19);

  std::vector<double> out;
  if (parseCurvePoints(text, out)) require(out.size() >= 4 && out.size() % 2 == 0);
  if (parseHslCurveList(text, out)) require(out.size() >= 6);
  if (parseRdfPointSequence(text, out)) require(out.size() >= 4 && out.size() % 2 == 0);
  if (parseColorWheels(text, out)) require(out.size() == 19);
  for (double v : out) require(v == v);

  // Parameter text: after one encode the text is a fixed point of decode and encode.
  const std::string once = encodeParameterText(decodeParameterText(text));
  require(encodeParameterText(decodeParameterText(once)) == once);
}

} // namespace pm::decode::fuzz
