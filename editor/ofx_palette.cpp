// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette's record: opening, closing and keeping up with the develop, the edit
// pipeline (live sends at most every 100 ms, one commit per gesture, each committed value pushed
// into the plug-in's live instance), the timer, the keys and the Options menu.
#include "editor/ofx_palette.h"

#include "decode/parameter_text.h"
#include "develop/ofx/describe_params.h"
#include "develop/ofx/instances.h"
#include "develop/ofx/live_instance.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "win/shell/l10n.h"
#include "win/shell/ui_thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace pm::editor::ofxpalette {

namespace ofx_palette_detail {

class RealHost : public Host {
public:
  std::vector<ns::Dict> describeParameters(const std::string& pluginId) override {
    return jwofx::describeParameters(pluginId);
  }
  std::string openLiveInstance(const std::string& pluginId, const ns::Dict& values) override {
    return jwofx::openLiveInstance(pluginId, values);
  }
  std::string setLiveParameter(const std::string& name, const ValueList& components,
                               const std::string& pluginId) override {
    return jwofx::setLiveParameter(name, components, pluginId);
  }
  std::string pressButton(const std::string& name, const std::string& pluginId) override {
    return jwofx::pressButton(name, pluginId);
  }
  bool hasLiveInstance(const std::string& pluginId) override { return jwofx::hasLiveInstance(pluginId); }
};

Host*& installedHost() {
  static Host* installed = nullptr;
  return installed;
}

Clock& installedClock() {
  static Clock clock;
  return clock;
}

std::shared_ptr<State>& currentPalette() {
  static std::shared_ptr<State> slot;
  return slot;
}

ValueList arrayOf(const ns::Any& v) {
  return v.kind == ns::Any::Kind::Array ? v.arrayValue() : ValueList();
}

void logLine(const std::string& text) {
  pm::log::write("app", "EDITOR: " + text);
}

void armTimer(const std::weak_ptr<State>& weak) {
  Clock& c = installedClock();
  auto tick = [weak] {
    const std::shared_ptr<State> s = weak.lock();
    if (!s || !s->shown) return;
    onTimer(s);
    if (s->shown) armTimer(weak);
  };
  if (c.after)
    c.after(kTimerInterval, std::move(tick));
  else
    pm::runOnUiThreadAfter(kTimerInterval, std::move(tick));
}

} // namespace ofx_palette_detail

using namespace ofx_palette_detail;

bool isNumericValue(const ns::Any& v) {
  using K = ns::Any::Kind;
  return v.kind == K::Bool || v.kind == K::Int || v.kind == K::UInt || v.kind == K::Double;
}

bool truthyValue(const ns::Any& v) {
  return v.integerValue() != 0 || (v.kind == ns::Any::Kind::Double && v.real != 0);
}

Host& host() {
  static RealHost real;
  Host* h = installedHost();
  return h ? *h : real;
}

void setHost(Host* replacement) {
  installedHost() = replacement;
}

void setClock(Clock clock) {
  installedClock() = std::move(clock);
}

double now() {
  if (const Clock& c = installedClock(); c.now) return c.now();
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count()) /
         1e9;
}

std::string translate(const std::string& english) {
  if (PaletteOverlay* o = PaletteOverlay::active(); o && o->translate) return o->translate(english);
  return pm::l10n::tr(english);
}

void repaint() {
  if (PaletteOverlay* o = PaletteOverlay::active(); o && o->redraw) o->redraw();
}

std::shared_ptr<State> current() {
  const std::shared_ptr<State>& s = currentPalette();
  return s && s->shown ? s : nullptr;
}

// ---- Values ------------------------------------------------------------------------------

void State::setValue(const std::string& name, size_t index, ns::Any value) {
  ValueList list;
  if (auto it = values.find(name); it != values.end())
    list = it->second;
  else if (auto d = defaults.find(name); d != defaults.end())
    list = d->second;
  while (list.size() <= index) list.push_back(ns::Any(int64_t(0)));
  list[index] = std::move(value);
  values[name] = std::move(list);
}

bool State::differsFromDefault(const std::string& name) const {
  const auto v = values.find(name);
  if (v == values.end()) return false;
  const auto d = defaults.find(name);
  const ValueList empty;
  const ValueList& def = d == defaults.end() ? empty : d->second;
  if (def.size() != v->second.size()) return true;
  for (size_t i = 0; i < def.size(); ++i) {
    const ns::Any &a = v->second[i], &b = def[i];
    if (isNumericValue(a) && isNumericValue(b)) {
      if (std::fabs(a.doubleValue() - b.doubleValue()) >= 0.00005) return true;
    } else if (a.description() != b.description()) {
      return true;
    }
  }
  return false;
}

ValueMap State::nonDefaultValues() const {
  ValueMap out;
  for (const auto& [name, list] : values)
    if (differsFromDefault(name)) out[name] = list;
  return out;
}

void State::normaliseStringChoices() {
  for (const ns::Dict& d : descriptors) {
    const ns::Any* enums = d.find("enums");
    if (!enums || enums->kind != ns::Any::Kind::Array) continue;
    const std::string name = d.get("name").stringValue();
    auto it = values.find(name);
    if (it == values.end() || it->second.empty() || !isNumericValue(it->second[0])) continue;
    const int64_t n = it->second[0].integerValue();
    const ValueList& list = enums->arrayValue();
    if (n >= 0 && n < int64_t(list.size())) it->second = {ns::Any(list[size_t(n)].stringValue())};
  }
}

bool State::adoptDescriptorValues() {
  bool changed = false;
  for (const ns::Dict& d : descriptors) {
    const std::string name = d.get("name").stringValue();
    if (name.empty() || truthyValue(d.get("secret"))) continue;
    const ns::Any* v = d.find("value");
    if (!v || v->kind != ns::Any::Kind::Array) continue;
    if (name == pendingName || !defaults.count(name)) continue;
    const ValueList list = v->arrayValue();
    auto it = values.find(name);
    if (it != values.end() && sameValueList(it->second, list)) continue;
    values[name] = list;
    changed = true;
  }
  return changed;
}

ns::Dict valuesToDict(const ValueMap& map) {
  ns::Dict out;
  for (const auto& [name, list] : map) out.set(name, ns::Any(list));
  return out;
}

ValueMap valuesFromDict(const ns::Dict& dict) {
  ValueMap out;
  for (const auto& [name, value] : dict)
    if (value.kind == ns::Any::Kind::Array) out[name] = value.arrayValue();
  return out;
}

bool sameValueList(const ValueList& a, const ValueList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].description() != b[i].description()) return false;
  return true;
}

bool sameValueMap(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !sameValueList(i->second, j->second)) return false;
  return true;
}

// ---- The live instance -------------------------------------------------------------------

std::vector<ns::Dict> describeWithValues(const std::string& pluginId, const ValueMap& values) {
  const std::string error = host().openLiveInstance(pluginId, valuesToDict(values));
  if (!error.empty()) logLine("OFX live instance for " + pluginId + ": " + error);
  return host().describeParameters(pluginId);
}

void refreshDescriptors(State& s) {
  if (!host().hasLiveInstance(s.pluginId)) return;
  const std::vector<ns::Dict> fresh = host().describeParameters(s.pluginId);
  if (fresh.empty()) return;
  for (ns::Dict& d : s.descriptors) {
    const std::string name = d.get("name").stringValue();
    for (const ns::Dict& f : fresh)
      if (f.get("name").stringValue() == name) {
        d = f;
        break;
      }
  }
  s.adoptDescriptorValues();
  repaint();
}

void pushParameter(State& s, const std::string& name) {
  if (name.empty()) return;
  const std::string error = host().setLiveParameter(name, s.values[name], s.pluginId);
  if (!error.empty()) {
    logLine("OFX setParam " + name + " -> " + s.pluginId + ": " + error);
    return;
  }
  refreshDescriptors(s);
}

void applyValues(State& s, const ValueMap& incoming) {
  ValueMap merged = s.defaults;
  for (const auto& [name, list] : incoming)
    if (s.defaults.count(name)) merged[name] = list;
  if (sameValueMap(merged, s.values)) return;
  s.values = std::move(merged);
  s.normaliseStringChoices();
  const std::string error = host().openLiveInstance(s.pluginId, valuesToDict(s.nonDefaultValues()));
  if (!error.empty()) logLine("OFX live instance for " + s.pluginId + ": " + error);
  refreshDescriptors(s);
  repaint();
}

// ---- Edits -------------------------------------------------------------------------------

void beginLiveEdit(State& s, const std::string& name) {
  if (!s.pendingName.empty() && s.pendingName != name) commitEdit(s);
  s.pendingName = name;
  s.pendingCommit = true;
  s.pendingLive = true;
  s.lastChange = now();
}

void commitEdit(State& s) {
  if (!s.pendingName.empty()) {
    const std::string name = std::exchange(s.pendingName, std::string());
    pushParameter(s, name);
  }
  s.pendingCommit = false;
  s.pendingLive = false;
  const ns::Dict values = valuesToDict(s.nonDefaultValues());
  s.lastParamsText = pm::decode::encodeParameterText(values);
  if (s.onChange) {
    const auto callback = s.onChange; // the callback may replace the record's
    callback(values, true);
  }
  repaint();
}

void setStatus(State& s, const std::string& text) {
  s.status = text;
  s.statusExpiry = text.empty() ? 0 : now() + kStatusSeconds;
  repaint();
}

void onTimer(const std::shared_ptr<State>& state) {
  State& s = *state;
  const double t = now();
  if (!s.sized && s.contentHeight > 0) {
    s.sized = true;
    if (s.shown) {
      const PaletteOverlay* o = PaletteOverlay::active();
      const float area = o ? o->bounds.h : 0;
      const float upper = std::max(kMinimumHeight, std::floor(0.7f * area));
      s.height =
          std::clamp(std::round(s.contentHeight + kHeaderHeight) + kTitleBarHeight, kMinimumHeight, upper);
      repaint();
    }
  }
  if (s.pendingLive && t - s.lastLive >= kLiveInterval) {
    s.pendingLive = false;
    s.lastLive = t;
    if (s.onChange) {
      const auto callback = s.onChange;
      callback(valuesToDict(s.nonDefaultValues()), false);
    }
  }
  if (s.pendingCommit && t - s.lastChange >= kIdleCommit) commitEdit(s);
  if (s.statusExpiry > 0 && t >= s.statusExpiry) setStatus(s, "");
}

bool onKey(const std::shared_ptr<State>& state, Key key, bool ctrlDown) {
  if (key == Key::escape || (key == Key::w && ctrlDown)) {
    closeNow(state);
    return true;
  }
  if (key == Key::enter && state->pendingCommit) {
    commitEdit(*state);
    return true;
  }
  return false;
}

// ---- Preferences -------------------------------------------------------------------------

void loadCollapsed(State& s) {
  const std::string text = ns::defaults::stringForKey("JWOFXCollapsed." + s.pluginId);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) s.collapsed.insert(text.substr(start, end - start));
    start = end + 1;
  }
}

void saveCollapsed(const State& s) {
  std::string text;
  for (const std::string& key : s.collapsed) {
    if (!text.empty()) text += '\n';
    text += key;
  }
  ns::defaults::setObjectForKey(ns::Any(text), "JWOFXCollapsed." + s.pluginId);
}

void saveOrigin(const State& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld,%ld", long(std::lround(s.x)), long(std::lround(s.y)));
  ns::defaults::setObjectForKey(ns::Any(std::string(text)), "PMOFXPaletteOrigin");
}

// ---- Opening and closing -----------------------------------------------------------------

namespace ofx_palette_detail {

void showPalette(Open request) {
  if (const std::shared_ptr<State> open = current()) {
    if (open->pluginId == request.pluginId) {
      open->path = std::move(request.path);
      open->onChange = std::move(request.onChange);
      open->onClose = std::move(request.onClose);
      open->lastParamsText = pm::decode::encodeParameterText(request.params);
      if (!open->pendingCommit) applyValues(*open, valuesFromDict(request.params));
      repaint();
      return;
    }
    closeNow(open);
  }
  auto s = std::make_shared<State>();
  s->path = std::move(request.path);
  s->pluginId = std::move(request.pluginId);
  s->label = std::move(request.label);
  s->params = std::move(request.params);
  s->onChange = std::move(request.onChange);
  s->onClose = std::move(request.onClose);
  s->lastParamsText = pm::decode::encodeParameterText(s->params);
  const ValueMap incoming = valuesFromDict(s->params);
  s->descriptors = describeWithValues(s->pluginId, incoming);
  for (const ns::Dict& d : s->descriptors) {
    const std::string name = d.get("name").stringValue();
    if (!name.empty()) s->defaults[name] = arrayOf(d.get("default"));
  }
  s->values = s->defaults;
  for (const auto& [name, list] : incoming)
    if (s->defaults.count(name)) s->values[name] = list;
  s->normaliseStringChoices();
  loadCollapsed(*s);
  s->adoptDescriptorValues();
  if (!PaletteOverlay::active()) {
    logLine("the OpenFX palette could not be created");
    return;
  }
  s->shown = true;
  currentPalette() = s;
  logLine("OpenFX palette " + s->pluginId + ": " + std::to_string(s->descriptors.size()) + " parameters, " +
          std::to_string(allGroupKeys(*s).size()) + " groups");
  armTimer(s);
  repaint();
}

} // namespace ofx_palette_detail

void closeNow(const std::shared_ptr<State>& state) {
  if (!state || !state->shown) return;
  State& s = *state;
  if (s.pendingCommit) {
    s.pendingName.clear();
    commitEdit(s);
  }
  saveOrigin(s);
  s.shown = false; // stops the timer
  const std::function<void()> closed = s.onClose;
  if (currentPalette() == state) currentPalette().reset();
  if (closed) closed();
  PaletteOverlay* o = PaletteOverlay::active();
  if (o) o->hideFields({}); // at once: the editor's stage may not draw again
  if (o && o->focusStage) o->focusStage();
  repaint();
  // Released after the event being handled, which may be the palette's own.
  pm::runOnUiThread([held = state] { (void)held; });
}

std::vector<PMMenuItem> optionsMenuItems() {
  auto item = [](const char* title, const char* id) {
    PMMenuItem m;
    m.title = translate(title);
    m.id = id;
    return m;
  };
  PMMenuItem separator;
  separator.separator = true;
  return {item("Reset to defaults", "reset"), separator, item("Expand all", "expand"),
          item("Collapse all", "collapse"),   separator, item("Close", "close")};
}

void applyOptionsChoice(const std::shared_ptr<State>& state, const std::string& chosen) {
  if (!state || current() != state || chosen.empty()) return;
  State& s = *state;
  if (chosen == "reset") {
    resetToDefaults(s);
  } else if (chosen == "expand") {
    s.collapsed.clear();
    saveCollapsed(s);
  } else if (chosen == "collapse") {
    for (const std::string& key : allGroupKeys(s)) s.collapsed.insert(key);
    saveCollapsed(s);
  } else if (chosen == "close") {
    closeNow(state);
    return;
  }
  repaint();
}

// ---- Entry points ------------------------------------------------------------------------

void show(Open request) {
  if (const PaletteSlots slots = paletteSlotsNow(); slots.show) return slots.show(std::move(request));
  showPalette(std::move(request));
}

void closePalette() {
  if (const PaletteSlots slots = paletteSlotsNow(); slots.closePalette) return slots.closePalette();
  closeNow(current());
}

bool isPaletteOpen() {
  if (const PaletteSlots slots = paletteSlotsNow(); slots.isPaletteOpen) return slots.isPaletteOpen();
  return current() != nullptr;
}

bool isPaletteOpenFor(const std::string& pluginId) {
  if (const PaletteSlots slots = paletteSlotsNow(); slots.isPaletteOpenFor)
    return slots.isPaletteOpenFor(pluginId);
  const std::shared_ptr<State> s = current();
  return s && s->pluginId == pluginId;
}

void syncFromDevelop(const std::string& path, const std::string& paramsText) {
  if (const PaletteSlots slots = paletteSlotsNow(); slots.syncFromDevelop)
    return slots.syncFromDevelop(path, paramsText);
  const std::shared_ptr<State> s = current();
  if (!s || (path == s->path && paramsText == s->lastParamsText)) return;
  const bool newPhoto = path != s->path;
  s->path = path;
  s->lastParamsText = paramsText;
  if (newPhoto) {
    s->pendingCommit = false;
    s->pendingLive = false;
    s->pendingName.clear();
  }
  if (!s->pendingCommit) applyValues(*s, valuesFromDict(pm::decode::decodeParameterText(paramsText)));
}

} // namespace pm::editor::ofxpalette
