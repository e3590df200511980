// SPDX-License-Identifier: GPL-3.0-or-later
// What the OpenFX palette tests share: a recording OpenFX host with plug-ins described by the
// test, a fake clock with its pending timers, and a palette overlay over a 1400 × 900 frame.
#pragma once

#include "decode/parameter_text.h"
#include "editor/ofx_palette.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ofx_palette_test {

using namespace pm::editor::ofxpalette;
using ns::Any;

// Values and defaults are arrays with one entry per component, even for a single number.
inline Any list(std::initializer_list<Any> items) {
  return Any(std::vector<Any>(items));
}

// The extra entries are set last, so they can also replace the name, type or default given before.
inline ns::Dict param(const std::string& name, const std::string& type, Any defaults,
                      std::initializer_list<std::pair<const char*, Any>> more = {}) {
  ns::Dict d{{"name", Any(name)}, {"type", Any(type)}, {"default", defaults}};
  for (const auto& [k, v] : more) d.set(k, v);
  return d;
}

// The host's side as the palette sees it: every call recorded in order.
class RecordingOfxHost : public Host {
public:
  std::map<std::string, std::vector<ns::Dict>> plugins;
  std::map<std::string, ns::Dict> live; // plug-in → the live instance's values
  // Each call is written down before its checks, so refused calls are in the list too.
  std::vector<std::string> calls;
  // A text set here is returned by the matching call, which then leaves the live values unchanged.
  std::string setError, openError;
  std::string buttonAnswer;
  // Runs after a parameter is set, as a plug-in that changes others in response.
  std::function<void(ns::Dict& liveValues, const std::string& name)> onSet;

  std::vector<ns::Dict> describeParameters(const std::string& id) override {
    calls.push_back("describe " + id);
    auto it = plugins.find(id);
    if (it == plugins.end()) return {};
    // Works on a copy, so the current values never end up in the test's own descriptors.
    std::vector<ns::Dict> out = it->second;
    if (auto l = live.find(id); l != live.end())
      for (ns::Dict& d : out) {
        const std::string name = d.get("name").stringValue();
        const Any v = l->second.get(name);
        // A parameter that the live instance has no array for reports its default. Without a live
        // instance no "value" is added at all.
        d.set("value", v.kind == Any::Kind::Array ? v : d.get("default"));
      }
    return out;
  }
  std::string openLiveInstance(const std::string& id, const ns::Dict& values) override {
    calls.push_back("open " + id + " " + pm::decode::encodeParameterText(values));
    if (!openError.empty()) return openError;
    if (!plugins.count(id)) return "plugin '" + id + "' not found";
    // Replaces all values of an earlier instance; nothing is merged.
    live[id] = values;
    return "";
  }
  std::string setLiveParameter(const std::string& name, const ValueList& components,
                               const std::string& id) override {
    calls.push_back("set " + name + " " + pm::decode::encodeParameterText({{name, Any(components)}}));
    if (!setError.empty()) return setError;
    if (!live.count(id)) return "plugin '" + id + "' not found";
    live[id].set(name, Any(components));
    // Runs after the new value is stored, so the callback sees it and can overwrite it.
    if (onSet) onSet(live[id], name);
    return "";
  }
  std::string pressButton(const std::string& name, const std::string& id) override {
    calls.push_back("press " + name + " " + id);
    return buttonAnswer;
  }
  bool hasLiveInstance(const std::string& id) override { return live.count(id) > 0; }

  // Compares the beginning only, so "set a" also counts the calls for "a2".
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

// One onChange call, with its values encoded as text so that they can be compared directly.
struct Change {
  std::string text;
  bool commit;
};

class PaletteTest : public ::testing::Test {
protected:
  RecordingOfxHost fake;
  double t = 100;
  // Holds the absolute time at which each piece of work is due, not its delay.
  std::vector<std::pair<double, std::function<void()>>> timers;
  PaletteOverlay overlay;
  std::vector<Change> changes;
  int closes = 0;

  void SetUp() override {
    setHost(&fake);
    setClock({[this] { return t; },
              [this](double s, std::function<void()> w) { timers.emplace_back(t + s, std::move(w)); }});
    overlay.bounds = {0, 34, 1400, 822};
    overlay.translate = [](const std::string& e) { return e; };
  }
  void TearDown() override {
    // Closes while the fake host and clock are still installed. Both refer to members of this
    // object and must be taken out before it is destroyed.
    closeNow(current());
    setHost(nullptr);
    setClock({});
  }
  // Moves the clock on, running the timers that fall due.
  void advance(double seconds) {
    const double end = t + seconds;
    for (;;) {
      // Searched again on each pass, because the work may have added timers that also fall due
      // before the end.
      auto next = std::min_element(timers.begin(), timers.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
      // The small tolerance keeps a timer from being missed through rounding when several steps
      // add up to its due time.
      if (next == timers.end() || next->first > end + 1e-9) break;
      // A timer that is already overdue must not turn the clock back.
      t = std::max(t, next->first);
      // The work is moved out and its entry erased before it runs, since it may add timers and so
      // invalidate the iterator.
      auto work = std::move(next->second);
      timers.erase(next);
      work();
    }
    t = end;
  }
  Open request(const std::string& id, const std::string& params = {}, const std::string& path = "/p/a.jpg") {
    Open r;
    r.path = path;
    r.pluginId = id;
    r.label = id + " label";
    r.params = pm::decode::decodeParameterText(params);
    // Records live and committed changes in one list, which keeps their order visible.
    r.onChange = [this](const ns::Dict& values, bool commit) {
      changes.push_back({pm::decode::encodeParameterText(values), commit});
    };
    r.onClose = [this] { ++closes; };
    return r;
  }
  std::shared_ptr<State> openPalette(const std::string& id, const std::string& params = {},
                                     const std::string& path = "/p/a.jpg") {
    // Opens through the same call as the program and returns the state that is current afterwards.
    show(request(id, params, path));
    return current();
  }
  std::vector<std::string> changeList() const {
    std::vector<std::string> out;
    for (const Change& c : changes) out.push_back((c.commit ? "commit " : "live ") + c.text);
    return out;
  }
public:
  // Counts over the whole log file, including lines written before the test, so a caller should
  // compare the counts before and after a step.
  static size_t logCount(const std::string& text) {
    const std::string log = pm::test::readFile(pm::log::filePath());
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

} // namespace ofx_palette_test
