// SPDX-License-Identifier: GPL-3.0-or-later
// Negative Development's measuring: the editor's develop developed at 1024 pixels on the serial
// queue "plovermark.editor.negative" and measured there, the per-photo cache of analyses, the
// loop that takes stops off Exposure until the film is no longer clipped, and the first
// conversion committed as one undo step. Every operation and completion runs on the UI thread;
// the queue's worker only develops and measures its own copies.
#include "editor/controller_negative.h"

#include "editor/develop_function.h"

#include "editor/develop_map.h"
#include "editor/editor_controller.h"
#include "foundation/log.h"
#include "model/work_queues.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace pm::editor {

namespace {

struct DevelopPreviewSlot {
  std::mutex lock;
  DevelopPreviewFunction function;
};

DevelopPreviewSlot& developPreviewSlot() {
  static auto* slot = new DevelopPreviewSlot; // lives for the process: a measure may still run at exit
  return *slot;
}

const char* kNegativeNoPicture = "no developed picture to measure — the engine could not develop the photo";

} // namespace

void setDevelopPreviewFunction(DevelopPreviewFunction function) {
  DevelopPreviewFunction previous;
  {
    std::lock_guard<std::mutex> hold(developPreviewSlot().lock);
    previous = std::exchange(developPreviewSlot().function, std::move(function));
  }
  // The old function is destroyed outside the lock.
}

bool renderDevelopPreview(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                          std::vector<uint8_t>& pixels, int64_t& width, int64_t& height) {
  DevelopPreviewFunction function;
  {
    std::lock_guard<std::mutex> hold(developPreviewSlot().lock);
    function = developPreviewSlot().function;
  }
  if (function) return function(path, develop, longEdge, pixels, width, height);
  // The editor's own preview develop.
  std::optional<std::vector<uint8_t>> picture = renderDevelopPreview(path, develop, longEdge, width, height);
  if (!picture) {
    width = height = 0;
    pixels.clear();
    return false;
  }
  pixels = std::move(*picture);
  return true;
}

namespace detail {

pm::model::SerialQueue& negativeQueue() {
  static auto* queue = new pm::model::SerialQueue("plovermark.editor.negative");
  return *queue;
}

namespace {

// The peak text of one channel: "0.875 (edge 0.906, 12.5 %)", or "—" without a peak.
std::string negativePeakText(const std::vector<uint64_t>& histogram, uint64_t measured) {
  const pm::negative::Peak p = pm::negative::findPeak(histogram, double(measured), true);
  if (!p.found) return "\u2014";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.3f (edge %.3f, %.1f %%)", p.peak, p.edge, p.share * 100);
  return buf;
}

long long negativeClippedPercent(const pm::negative::Analysis& a) {
  return static_cast<long long>(std::trunc(pm::negative::topBinShare(a) * 100));
}

} // namespace

void Controller::negativeMeasure(const ns::Dict& developCopy, double border, uint64_t generation,
                                 NegativeMeasureDone done) {
  const std::string key = analysisKey(pm::editor::slotValues(developCopy), border);
  if (const auto found = negativeAnalyses.find(key); found != negativeAnalyses.end()) {
    if (done) done(&found->second, std::string());
    return;
  }
  std::weak_ptr<Controller*> token = alive_;
  negativeQueue().post([token, photo = path, developCopy, border, generation, key, done = std::move(done)] {
    std::vector<uint8_t> pixels;
    int64_t width = 0, height = 0;
    auto result = std::make_shared<pm::negative::MeasureResult>();
    const bool ok = renderDevelopPreview(photo, developCopy, kNegativeMeasureEdge, pixels, width, height);
    if (ok && width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
        pixels.size() / 4 / size_t(width) >= size_t(height))
      *result = pm::negative::measure(pixels.data(), int(width), int(height), border);
    else
      result->error = kNegativeNoPicture;
    const std::string size = std::to_string(width) + "\u00d7" + std::to_string(height);
    pmg::postMain([token, border, generation, key, done, result, size] {
      const std::shared_ptr<Controller*> alive = token.lock();
      if (!alive || !*alive) return;
      Controller& c = **alive;
      if (c.photoGeneration != generation) {
        if (done) done(nullptr, pm::l10n::tr(std::string("the photo changed while it was measured")));
        return;
      }
      if (!result->analysis) {
        c.negativeLog(": measure failed — " + result->error);
        if (done) done(nullptr, result->error);
        return;
      }
      pm::negative::Analysis& stored = c.negativeAnalyses[key];
      stored = *result->analysis;
      c.negativeLog(
          ": measured the editor's picture " + size + ", border " + std::to_string(roundedBorder(border)) +
          " %: " + std::to_string(stored.innerCount) + " px (" + std::to_string(stored.clippedCount) +
          " light table / holder px left out), clipped " + std::to_string(negativeClippedPercent(stored)) +
          " %, base peaks R " + negativePeakText(stored.innerR, stored.innerCount) + " G " +
          negativePeakText(stored.innerG, stored.innerCount) + " B " +
          negativePeakText(stored.innerB, stored.innerCount));
      if (done) done(&stored, std::string());
    });
  });
}

void Controller::negativeMeasureLoop(const ns::Dict& base, const std::vector<double>& slots, double border,
                                     double ev, unsigned index, uint64_t generation, NegativeLoopDone done) {
  if (generation != photoGeneration) {
    if (done) done(nullptr, ev, pm::l10n::tr(std::string("the photo changed while it was measured")));
    return;
  }
  std::vector<double> changed = slots;
  for (size_t i = 0; i < 5 && i < changed.size(); ++i) changed[i] = 0;
  if (!changed.empty()) changed[0] = ev;
  ns::Dict copy = base;
  writeSlotValues(copy, changed);
  negativeMeasure(copy, border, generation,
                  [this, base, slots, border, ev, index, generation,
                   done](const pm::negative::Analysis* analysis, const std::string& error) {
                    if (!analysis) {
                      if (done) done(nullptr, ev, error);
                      return;
                    }
                    const double c = pm::negative::topBinShare(*analysis);
                    const long long percent = static_cast<long long>(std::trunc(c * 100));
                    if (c > kNegativeClipLimit && index < 5) {
                      const double next = kNegativeStops[index];
                      negativeLog(": " + std::to_string(percent) + " % of the film clipped at " +
                                  formatEV(ev) + " — taking stops off, measuring at " + formatEV(next));
                      negativeMeasureLoop(base, slots, border, next, index + 1, generation, done);
                      return;
                    }
                    if (c > kNegativeClipLimit)
                      negativeLog(": still " + std::to_string(percent) + " % clipped at " + formatEV(ev) +
                                  " — converting there (the last step)");
                    if (done) done(analysis, ev, std::string());
                  });
}

// The custom white balance ("custom" among the record's words): its temperature and tint only.
constexpr int kNegativeWbCustom = 5;

void Controller::negativeConvert() {
  if (negativeBusy || path.empty()) return;
  negativeBusy = true;
  negativeStatusText.clear();
  const uint64_t generation = photoGeneration;
  const pm::negative::Settings record = readNegative(develop).value_or(pm::negative::Settings());
  ns::Dict measured = develop;
  eraseChannelCurves(measured);
  negativeLog(
      ": Convert Negative — Basic at rest, channel curves linear, measuring the editor's picture at " +
      std::to_string(kNegativeMeasureEdge) + " px");
  negativeMeasureLoop(
      measured, pm::editor::slotValues(develop), record.border, 0.0, 0, generation,
      [this, record](const pm::negative::Analysis* analysis, double ev, const std::string& error) {
        if (!analysis) {
          negativeFailed(pm::l10n::format("Negative Development: the picture could not be measured (%s).",
                                          error.c_str()));
          return;
        }
        pm::negative::Settings r = record;
        r.converted = true;
        r.enabled = true;
        r.exposure = ev;
        if (!negativeFilmChosen && !hasPoints(r)) {
          // A picture without an orange mask is still inverted: a slide is the user's choice
          // (Positive film), never the guess's, or a negative would be left uninverted.
          // Without a mask there is no cast to balance away and no film base to take off either:
          // unless chosen otherwise, the channels are inverted as they stand (the custom balance
          // at its rest, the base at the full scale).
          const pm::negative::FilmGuess guess = pm::negative::detectFilm(*analysis);
          const bool masked = guess.kind != pm::negative::kPositive;
          r.film = masked ? guess.kind : pm::negative::kColorNegative;
          if (!masked && r.wb == pm::negative::Settings().wb) r.wb = kNegativeWbCustom;
          if (!masked && r.baseMode == pm::negative::kBaseAuto) {
            r.baseMode = pm::negative::kBaseManual;
            r.base = {1, 1, 1};
          }
          negativeLog(std::string(": film detected — ") + pm::negative::filmTitle(r.film) + " (" +
                      guess.text + ")");
        }
        applyAnalysis(r, *analysis);
        negativeBusy = false;
        negativeStatusText.clear();
        negativeLog(": Convert Negative at " + formatEV(ev) + " — film " + pm::negative::filmKey(r.film) +
                    ", black " + formatTriple(r.black) + " white " + formatTriple(r.white) + ", " +
                    std::to_string(analysis->innerCount) + " px (" + std::to_string(analysis->clippedCount) +
                    " light table / holder px left out), clipped " +
                    std::to_string(negativeClippedPercent(*analysis)) + " %");
        if (canEdit())
          writeUndoName_change(pm::l10n::tr(std::string("Convert Negative")),
                               [r, ev, wasOn = record.converted && record.enabled](ns::Dict& d) {
                                 std::vector<double> slots = pm::editor::slotValues(d);
                                 for (size_t i = 0; i < 5 && i < slots.size(); ++i) slots[i] = 0;
                                 if (!slots.empty()) slots[0] = ev;
                                 writeSlotValues(d, slots);
                                 pm::negative::Settings converted = r;
                                 enterNegativeSpace(d, converted, wasOn);
                                 writeChannelCurves(d, converted);
                                 writeNegative(d, converted);
                               });
        redrawEditor();
      });
}

} // namespace detail
} // namespace pm::editor
