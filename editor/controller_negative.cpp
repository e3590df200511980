// SPDX-License-Identifier: GPL-3.0-or-later
// Negative Development in the controller: the develop routines of the record, the channel curves
// and the slots, switching the development on and off with its hand-over of the Exposure slot,
// the film switch, the brightness, the guard of every committed edit, the palette's and the
// assistant's readers and actions, and the menu command that shows the palette. UI thread only
// (the develop routines are pure).
#include "editor/controller_negative.h"

#include "editor/controller_services.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace pm::editor {

namespace detail {

namespace {

constexpr const char* kChannelPrefixes[3] = {"cr.tcR.", "cr.tcG.", "cr.tcB."};
// The node colour space a conversion develops in (see enterNegativeSpace).
constexpr const char* kNegativeColorSpace = "srgb";

bool negativeKeyStarts(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A value of a number kind, else 0 (a missing or non-numeric value counts as 0).
double negativeNumberOr0(const ns::Dict& d, const std::string& key) {
  const ns::Any* v = d.find(key);
  return v && isNumber(*v) ? v->doubleValue() : 0.0;
}

bool negativeConvertedAndOn(const std::optional<pm::negative::Settings>& r) {
  return r && r->converted && r->enabled;
}

const char* negativeYesNo(bool b) {
  return b ? "true" : "false";
}

} // namespace

std::optional<pm::negative::Settings> readNegative(const ns::Dict& develop) {
  const ns::Any* v = develop.find("cr.negative");
  if (!v || v->kind != ns::Any::Kind::String) return std::nullopt;
  return pm::negative::fromJson(v->text);
}

void writeNegative(ns::Dict& develop, const pm::negative::Settings& record) {
  if (record == pm::negative::Settings()) {
    develop.erase("cr.negative");
    return;
  }
  develop.set("cr.negative", ns::Any(record.toJson()));
}

bool hasPoints(const pm::negative::Settings& record) {
  return record.black.size() == 3 && record.white.size() == 3;
}

void eraseChannelCurves(ns::Dict& develop) {
  for (auto it = develop.begin(); it != develop.end();) {
    const std::string& key = it->first;
    bool channel = false;
    for (const char* prefix : kChannelPrefixes) channel = channel || negativeKeyStarts(key, prefix);
    if (channel) {
      const std::string gone = key;
      ++it;
      develop.erase(gone);
    } else {
      ++it;
    }
  }
}

void writeChannelCurves(ns::Dict& develop, const pm::negative::Settings& record) {
  if (!hasPoints(record)) return;
  const pm::negative::Points points{record.black, record.white, record.means};
  const pm::negative::Curves curves = pm::negative::buildCurves(points, record);
  eraseChannelCurves(develop);
  const std::vector<double>* lists[3] = {&curves.red, &curves.green, &curves.blue};
  for (int c = 0; c < 3; ++c) {
    const std::string prefix = kChannelPrefixes[c];
    const std::vector<double>& values = *lists[c];
    develop.set(prefix + "n", ns::Any(int64_t(values.size())));
    for (size_t i = 0; i < values.size(); ++i) develop.set(prefix + std::to_string(i), ns::Any(values[i]));
  }
}

void enterNegativeSpace(ns::Dict& develop, pm::negative::Settings& record, bool wasOn) {
  // The points are values of the measured picture, whose channels are sRGB's; the develop's tone
  // curves meet the channels of the colour space it works in, which for a photo is ProPhoto's.
  // There the same curves would mix the channels (a red curve moves green) and leave a cast, so a
  // converted negative is developed in sRGB's primaries, linear, where its curves meet its film.
  // A development on already keeps what its record holds: the develop is in that space already.
  if (!wasOn) {
    record.nodeColorSpaceBefore = pm::editor::stringValue(develop, "cr.nodeColorSpace");
    record.nodeGammaBefore = pm::editor::stringValue(develop, "cr.nodeGamma");
  }
  develop.set("cr.nodeColorSpace", ns::Any(std::string(kNegativeColorSpace)));
  develop.erase("cr.nodeGamma");
}

void leaveNegativeSpace(ns::Dict& develop, const pm::negative::Settings& record) {
  if (pm::editor::stringValue(develop, "cr.nodeColorSpace") != kNegativeColorSpace ||
      !pm::editor::stringValue(develop, "cr.nodeGamma").empty())
    return;
  if (record.nodeColorSpaceBefore.empty())
    develop.erase("cr.nodeColorSpace");
  else
    develop.set("cr.nodeColorSpace", ns::Any(record.nodeColorSpaceBefore));
  if (record.nodeGammaBefore.empty())
    develop.erase("cr.nodeGamma");
  else
    develop.set("cr.nodeGamma", ns::Any(record.nodeGammaBefore));
}

bool channelCurvesLinear(const ns::Dict& develop) {
  for (const char* p : kChannelPrefixes) {
    const std::string prefix = p;
    const ns::Any* count = develop.find(prefix + "n");
    if (!count || !isNumber(*count)) continue;
    const double n = count->doubleValue();
    if (!(n > 1)) continue;
    for (uint64_t k = 0; double(2 * k + 1) < n; ++k) {
      const double x = negativeNumberOr0(develop, prefix + std::to_string(2 * k));
      const double y = negativeNumberOr0(develop, prefix + std::to_string(2 * k + 1));
      if (std::fabs(x - y) > 0.002) return false;
    }
  }
  return true;
}

void writeSlotValues(ns::Dict& develop, const std::vector<double>& values) {
  for (auto it = develop.begin(); it != develop.end();) {
    const std::string& key = it->first;
    bool slot = key == "cr.adj.n";
    if (!slot && negativeKeyStarts(key, "cr.adj.") && key.size() > 7)
      slot = key.find_first_not_of("0123456789", 7) == std::string::npos;
    const std::string gone = slot ? key : std::string();
    ++it;
    if (slot) develop.erase(gone);
  }
  develop.set("cr.adj.n", ns::Any(int64_t(values.size())));
  for (size_t i = 0; i < values.size(); ++i) develop.set("cr.adj." + std::to_string(i), ns::Any(values[i]));
}

void addToExposure(ns::Dict& develop, double delta) {
  if (!(std::fabs(delta) > 1e-9)) return;
  std::vector<double> slots = pm::editor::slotValues(develop);
  slots[0] += delta;
  writeSlotValues(develop, slots);
}

void applyAnalysis(pm::negative::Settings& record, const pm::negative::Analysis& analysis) {
  const pm::negative::Points points = pm::negative::pointsFromMeasure(analysis, record);
  record.black = points.black;
  record.white = points.white;
  record.means = points.means;
  if (record.baseMode != pm::negative::kBaseManual)
    record.base = record.film == pm::negative::kPositive ? record.black : record.white;
}

std::string formatEV(double ev) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%+.1f EV", ev);
  return buf;
}

std::string formatTriple(const std::vector<double>& v) {
  if (v.size() != 3) return "\u2014";
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.3f, %.3f, %.3f)", v[0], v[1], v[2]);
  return buf;
}

long long roundedBorder(double border) {
  // The default rounding mode rounds halves to even: 2.5 is 2, 3.5 is 4.
  return static_cast<long long>(std::nearbyint(border));
}

std::string analysisKey(const std::vector<double>& slots, double border) {
  std::string key;
  char buf[64];
  for (size_t i = 0; i < slots.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%.4f", slots[i]);
    if (i) key += ',';
    key += buf;
  }
  return key + "|b" + std::to_string(roundedBorder(border));
}

// ---- The controller's operations

void Controller::negativeLog(const std::string& text) const {
  pm::log::write("app", "[negative-development] " + pm::path::lastComponent(path) + text);
}

void Controller::redrawEditor() {
  redrawEditorStage(stage);
}

void Controller::negativeFailed(const std::string& message) {
  negativeBusy = false;
  negativeStatusText = message;
  negativeLog(": " + message);
  redrawEditor();
}

void Controller::negativeReset() {
  ++photoGeneration;
  negativeBusy = false;
  negativeStatusText.clear();
  negativeFilmChosen = false;
  negativeAnalyses.clear();
  const std::optional<pm::negative::Settings> r = readNegative(develop);
  if (!r) return;
  char brightness[32];
  std::snprintf(brightness, sizeof brightness, "%.0f", r->brightness);
  negativeLog(std::string(": state from the sidecar — converted ") + negativeYesNo(r->converted) +
              ", enabled " + negativeYesNo(r->enabled) + ", film " + pm::negative::filmKey(r->film) +
              ", brightness " + brightness + ", " + formatEV(r->exposure) + ", points " +
              (hasPoints(*r) ? "yes" : "no"));
}

void Controller::negativeSetEnabled(bool on) {
  if (negativeBusy || path.empty() || !canEdit()) return;
  const std::optional<pm::negative::Settings> r = readNegative(develop);
  if (on) {
    if (r && r->converted && hasPoints(*r)) {
      // Already on: adding its exposure again would count it twice.
      if (r->enabled) return;
      negativeStatusText.clear();
      negativeLog(": Negative Development on — curves from the stored points, " + formatEV(r->exposure) +
                  " back on Exposure");
      writeUndoName_change(pm::l10n::tr(std::string("Enable Negative Development")), [off = *r](ns::Dict& d) {
        pm::negative::Settings copy = off;
        copy.enabled = true;
        enterNegativeSpace(d, copy, false);
        writeChannelCurves(d, copy);
        addToExposure(d, copy.exposure);
        writeNegative(d, copy);
      });
    } else {
      negativeConvert();
    }
    redrawEditor();
    return;
  }
  if (!negativeConvertedAndOn(r)) return;
  pm::negative::Settings copy = *r;
  copy.enabled = false;
  negativeStatusText.clear();
  negativeLog(": Negative Development off — curves linear, " + formatEV(copy.exposure) +
              " given back to Exposure");
  writeUndoName_change(pm::l10n::tr(std::string("Disable Negative Development")), [copy](ns::Dict& d) {
    eraseChannelCurves(d);
    addToExposure(d, -copy.exposure);
    leaveNegativeSpace(d, copy);
    writeNegative(d, copy);
  });
  redrawEditor();
}

void Controller::negativeSetPositive(bool positive) {
  if (negativeBusy || path.empty() || !canEdit()) return;
  negativeFilmChosen = true;
  pm::negative::Settings record = readNegative(develop).value_or(pm::negative::Settings());
  const int film = positive ? pm::negative::kPositive : pm::negative::kColorNegative;
  if (film == record.film) return;
  record.film = film;
  const std::string undoName = pm::l10n::tr(std::string("Negative: Film"));
  const std::string title = pm::negative::filmTitle(film);
  if (!(record.converted && record.enabled)) {
    writeUndoName_change(undoName, [record](ns::Dict& d) { writeNegative(d, record); });
    redrawEditor();
    return;
  }
  const std::string key = analysisKey(pm::editor::slotValues(develop), record.border);
  if (const auto found = negativeAnalyses.find(key); found != negativeAnalyses.end()) {
    applyAnalysis(record, found->second);
    negativeStatusText.clear();
    negativeLog(": film " + title + " — curves rebuilt from the analysis in memory, black " +
                formatTriple(record.black) + " white " + formatTriple(record.white));
    writeUndoName_change(undoName, [record](ns::Dict& d) {
      writeChannelCurves(d, record);
      writeNegative(d, record);
    });
    redrawEditor();
    return;
  }
  negativeBusy = true;
  negativeStatusText.clear();
  ns::Dict measured = develop;
  eraseChannelCurves(measured);
  negativeLog(": film " + title + " — no analysis in memory, measuring the editor's picture");
  negativeMeasure(measured, record.border, photoGeneration,
                  [this, record, undoName, title](const pm::negative::Analysis* analysis,
                                                  const std::string& error) mutable {
                    if (!analysis) {
                      negativeFailed(pm::l10n::format(
                          "Negative Development: the picture could not be measured (%s).", error.c_str()));
                      return;
                    }
                    applyAnalysis(record, *analysis);
                    negativeBusy = false;
                    negativeLog(": film " + title + " — curves rebuilt, black " + formatTriple(record.black) +
                                " white " + formatTriple(record.white));
                    if (canEdit())
                      writeUndoName_change(undoName, [record](ns::Dict& d) {
                        writeChannelCurves(d, record);
                        writeNegative(d, record);
                      });
                    redrawEditor();
                  });
  redrawEditor();
}

void Controller::negativeBrightness(double value, bool commit) {
  if (negativeBusy || path.empty()) return;
  const std::optional<pm::negative::Settings> r = readNegative(develop);
  if (negativeConvertedAndOn(r) && hasPoints(*r)) {
    pm::negative::Settings copy = *r;
    copy.brightness = pm::negative::clampValue(value, -100, 100);
    if (commit) {
      if (canEdit()) {
        writeUndoName_change(pm::l10n::tr(std::string("Negative: Brightness")), [copy](ns::Dict& d) {
          writeChannelCurves(d, copy);
          writeNegative(d, copy);
        });
        redrawEditor();
      } else {
        live.reset();
        requestRender();
      }
      return;
    }
    checkPhotoOnDisk();
    if (!canEditQuietly()) return;
    ns::Dict overrides;
    writeChannelCurves(overrides, copy);
    live = std::move(overrides);
    requestRender();
    return;
  }
  if (commit && live) {
    live.reset();
    requestRender();
  }
}

NegativeSnapshot Controller::negativeSnapshot() const {
  NegativeSnapshot s;
  s.busy = negativeBusy;
  s.status = negativeStatusText;
  s.on = negativeBusy;
  if (const std::optional<pm::negative::Settings> r = readNegative(develop)) {
    s.on = negativeBusy || (r->converted && r->enabled);
    s.positive = r->film == pm::negative::kPositive;
    s.brightness = r->brightness;
    s.ready = !negativeBusy && r->converted && r->enabled && hasPoints(*r);
  }
  return s;
}

NegativeStatus Controller::negativeStatus() const {
  NegativeStatus s;
  static_cast<NegativeSnapshot&>(s) = negativeSnapshot();
  s.record = pm::editor::stringValue(develop, "cr.negative");
  return s;
}

std::string Controller::negativeAction(const std::string& action, bool flag, double value) {
  if (!open || path.empty()) return "no RAW editor is open";
  checkPhotoOnDisk();
  if (photoMissing) return "the photo is no longer on disk";
  if (!readOnlyMessage.empty()) return readOnlyMessage;
  if (negativeBusy) return "a measure is still running";
  if (action == "enabled")
    negativeSetEnabled(flag);
  else if (action == "positive")
    negativeSetPositive(flag);
  else if (action == "brightness")
    negativeBrightness(value, true);
  return {};
}

PMEditorChange Controller::withNegativeGuard(const PMEditorChange& change) {
  return [this, change](ns::Dict& copy) {
    if (change) change(copy);
    if (negativeBusy || !negativeConvertedAndOn(readNegative(copy)) || !channelCurvesLinear(copy)) return;
    negativeLog(
        ": the channel curves are linear again (a reset / a restore) — the conversion's state is dropped");
    copy.erase("cr.negative");
    negativeStatusText.clear();
  };
}

} // namespace detail

namespace {

bool& negativePaletteRequested() {
  static bool requested = false;
  return requested;
}

detail::Controller* openNegativeController() {
  detail::Controller* c = detail::Controller::existing();
  return c && c->open && !c->path.empty() ? c : nullptr;
}

} // namespace

std::string negativeAction(const std::string& action, bool flag, double value) {
  detail::Controller* c = openNegativeController();
  return c ? c->negativeAction(action, flag, value) : std::string("no RAW editor is open");
}

detail::NegativeStatus negativeStatus() {
  const detail::Controller* c = openNegativeController();
  return c ? c->negativeStatus() : detail::NegativeStatus();
}

void openNegativePalette() {
  if (detail::isOpen()) {
    detail::Controller& c = *detail::Controller::existing();
    detail::openPaletteNamed(c.palettes, "negative", true, {}, {}, nullptr);
    return;
  }
  negativePaletteRequested() = true;
  // From the browser with a photo selected: that photo opens in the editor, with the palette.
  if (pm::browser::GridCoordinatorBase* grid = pm::browser::GridCoordinatorBase::shared()) {
    const std::vector<std::string> targets = grid->commandTargets();
    if (!targets.empty() && canOpen(targets.front())) {
      open(targets.front());
      return;
    }
  }
  detail::controllerServices().showNotice(
      pm::l10n::tr(
          std::string("Open a photo in the RAW editor — the palette follows the editor window in front.")),
      std::string(), 0);
}

bool takeNegativePaletteRequest() {
  return std::exchange(negativePaletteRequested(), false);
}

} // namespace pm::editor
