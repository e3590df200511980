// SPDX-License-Identifier: GPL-3.0-or-later
// The mask engine's layer tone curves: seven channels as indexed number lists, with the Lab a/b
// link and mirror switches.
#include "editor/maskengine.h"
#include "editor/maskengine_detail.h"

#include <cmath>

namespace pm::editor::maskengine {

using namespace detail;
using Kind = JsonValue::Kind;

namespace {

// Indexed by channel number, so the order is fixed. The closing dot keeps the prefixes apart: when
// writeCurve erases "cr.tc.", it leaves "cr.tcR.0" alone.
constexpr std::array<const char*, kCurveChannels> kPrefixes = {"cr.tc.",  "cr.tcR.",  "cr.tcG.", "cr.tcB.",
                                                               "cr.tcL.", "cr.tcLa.", "cr.tcLb."};
constexpr size_t kLabA = 5, kLabB = 6;

std::vector<double> identity() {
  return {0, 0, 1, 1};
}

// All or nothing: one entry that is missing or neither number nor boolean makes the whole curve
// straight. A stored count of 4.7 is taken as 4, so entries 0 to 3 must all be there; 3 or 5 gives
// the straight line.
std::vector<double> readCurve(const JsonValue& settings, const std::string& prefix) {
  const auto stored = countOf(settings.find(prefix + "n"));
  double count = stored && !std::isnan(*stored) ? std::trunc(*stored) : 0;
  // A count beyond the members there are cannot be met; deciding that first keeps a stored
  // 1e15 from being walked (and 1e300 from being truncated into an integer at all).
  if (count < 4 || count > static_cast<double>(settings.members.size()) || std::fmod(count, 2) != 0)
    return identity();
  const size_t n = static_cast<size_t>(count);
  std::vector<double> values;
  values.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const JsonValue* v = settings.find(prefix + std::to_string(i));
    if (!v) continue;
    if (v->kind == Kind::Number)
      values.push_back(v->number);
    else if (v->kind == Kind::Bool)
      values.push_back(v->boolean ? 1 : 0);
  }
  return values.size() == n ? values : identity();
}

// Tests that y equals x at each point. An empty list passes; a NaN fails in both modes because the
// comparison is negated.
bool straight(const std::vector<double>& c, double tolerance, bool inclusive) {
  for (size_t i = 0; i + 1 < c.size(); i += 2) {
    const double d = std::abs(c[i] - c[i + 1]);
    if (inclusive ? !(d <= tolerance) : !(d < tolerance)) return false;
  }
  return true;
}

// A number above 0.5 or a boolean; nothing for any other kind.
std::optional<bool> switchOf(const JsonValue* v) {
  if (v && v->kind == Kind::Number) return v->number > 0.5;
  if (v && v->kind == Kind::Bool) return v->boolean;
  return std::nullopt;
}

// Without a stored switch the link is derived: on while both a and b are straight, which includes
// curves that are not stored.
bool abLinkOf(const JsonValue& s) {
  if (const auto link = switchOf(s.find("cr.tcABLink"))) return *link;
  return straight(readCurve(s, kPrefixes[kLabA]), 1e-4, true) &&
         straight(readCurve(s, kPrefixes[kLabB]), 1e-4, true);
}

void writeCurve(JsonValue& s, std::string_view prefix, const std::vector<double>& values) {
  // Clears every member under the prefix, whatever count is stored, so no point of a longer old
  // curve survives.
  std::erase_if(s.members, [&](const vxjson::JsonMember& m) { return m.key.starts_with(prefix); });
  // This works because readCurve turns a missing count into the straight line. The master curve is
  // always written out. For the others, a straight curve with inner points, such as 0, 0, 0.5,
  // 0.5, 1, 1, comes back as just its two ends.
  if (prefix != kPrefixes[0] && straight(values, 1e-6, false)) return; // stored by its absence
  s.set(std::string(prefix) + "n", JsonValue::fromNumber(static_cast<double>(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    s.set(std::string(prefix) + std::to_string(i), JsonValue::fromNumber(values[i]));
}

} // namespace

std::optional<LayerCurves> getCurves(const std::string& text, const std::string& id) {
  const Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return std::nullopt;
  const JsonValue s = settingsOf(chain.nodes[static_cast<size_t>(pos)]);
  LayerCurves out;
  for (size_t c = 0; c < kPrefixes.size(); ++c) out.curves[c] = readCurve(s, kPrefixes[c]);
  out.abLink = abLinkOf(s);
  out.abMirror = switchOf(s.find("cr.tcABMirror")).value_or(true);
  return out;
}

std::optional<std::string> setCurve(const std::string& chain, const std::string& id, int64_t channel,
                                    const std::vector<double>& points) {
  if (channel < 0 || channel >= kCurveChannels) return std::nullopt;
  return rewriteNodeSettings(chain, id, true, [&](JsonValue& s) {
    // Stores the derived link before the curve changes: bending a while no switch is stored would
    // otherwise turn the link from on to off as a side effect. It must stay ahead of writeCurve.
    if (channel >= 4 && !s.has("cr.tcABLink"))
      s.set("cr.tcABLink", JsonValue::fromNumber(abLinkOf(s) ? 1 : 0));
    writeCurve(s, kPrefixes[static_cast<size_t>(channel)], points);
  });
}

std::optional<std::string> setLab(const std::string& chain, const std::string& id,
                                  const std::vector<std::vector<double>>& curves, bool link, bool mirror) {
  return rewriteNodeSettings(chain, id, true, [&](JsonValue& s) {
    // A list with fewer than three curves leaves the remaining channels as they are.
    for (size_t i = 0; i < 3 && i < curves.size(); ++i) writeCurve(s, kPrefixes[4 + i], curves[i]);
    s.set("cr.tcABLink", JsonValue::fromNumber(link ? 1 : 0));
    const JsonValue* m = s.find("cr.tcABMirror");
    // The value in effect, with 1 for a missing or unusable member, as getCurves reads it. So
    // mirror = true on a layer without the member writes nothing, while false stores 0.
    const double current = m && m->kind == Kind::Number                ? m->number
                           : m && m->kind == Kind::Bool && !m->boolean ? 0
                                                                       : 1;
    if (mirror != (current > 0.5)) s.set("cr.tcABMirror", JsonValue::fromNumber(mirror ? 1 : 0));
  });
}

std::optional<std::string> resetCurves(const std::string& chain, const std::string& id) {
  return rewriteNodeSettings(chain, id, true, [](JsonValue& s) {
    for (const char* prefix : kPrefixes) writeCurve(s, prefix, identity());
    // With both switches gone and a and b straight, getCurves reports the link on and the mirror
    // on.
    eraseMember(s, "cr.tcABLink");
    eraseMember(s, "cr.tcABMirror");
  });
}

} // namespace pm::editor::maskengine
