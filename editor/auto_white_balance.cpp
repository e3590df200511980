// SPDX-License-Identifier: GPL-3.0-or-later
// Auto white balance: the measurement on its queue and the controller's slot and completion.
#include "editor/auto_white_balance.h"

#include "decode/raw_develop_request.h"
#include "develop/develop_node_prelude.h"
#include "develop/node_spaces.h"
#include "develop/render_args.h"
#include "editor/controller_services.h"
#include "editor/develop_function.h"
#include "editor/develop_map.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/work_queues.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace pm::editor {

namespace {

// The measuring render's long edge.
constexpr int64_t kMeasureEdge = 512;
// Fewer samples than this give no estimate; fewer mean pixels no result.
constexpr size_t kMinSamples = 256;
// How far Auto moves a slider from where the photo's own white leaves it, at most: the measure
// cannot tell a scene of one colour (fog, a sky) from a grey one under a light of that colour, and
// the camera's white is seldom that far off; within about a third of it a value is kept as measured.
constexpr double kTrustedReach = 85;
// The histogram: u across 30 bins over -0.6..0.6, v across 12 bins over -0.25..0.25.
constexpr int kBinsU = 30, kBinsV = 12;
constexpr double kRangeU = 0.6, kRangeV = 0.25;
// The neutral prior of the smoothed histogram.
constexpr double kPriorU = 0.35, kPriorV = 0.08;

struct Kept {
  double r, g, b, y, u, v;
};

// A number for the log: three significant digits.
std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

double logRatio(double a, double b) {
  return std::log(a / b);
}

const std::array<double, 256>& decodingTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const double x = c / 255.0;
      t[size_t(c)] = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

// One refinement around (a, b) within radius L; false when it leaves the estimate as it is.
bool refine(const std::vector<const Kept*>& selected, double L, double& a, double& b,
            NeutralEstimate& estimate) {
  std::vector<std::pair<const Kept*, double>> near;
  for (const Kept* s : selected) {
    const double da = logRatio(s->r, s->g) - a, db = logRatio(s->b, s->g) - b;
    const double d2 = da * da + db * db;
    if (d2 < L * L) near.emplace_back(s, d2);
  }
  if (near.size() < 16) return false;
  std::vector<double> ys;
  ys.reserve(near.size());
  for (const auto& n : near) ys.push_back(n.first->y);
  const double q = quantile(std::move(ys), 0.8);
  double sr = 0, sg = 0, sb = 0;
  int32_t counted = 0;
  for (const auto& [s, d2] : near) {
    if (s->y < q) continue;
    const double w = std::max(1.0 - d2 / (L * L), 0.05);
    sr += w * s->r;
    sg += w * s->g;
    sb += w * s->b;
    ++counted;
  }
  if (counted == 0 || sr <= 0 || sg <= 0 || sb <= 0) return false;
  estimate = NeutralEstimate{sr / sg, 1, sb / sg, counted};
  a = std::log(estimate.rg);
  b = std::log(estimate.bg);
  return true;
}

} // namespace

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double at = std::round(double(values.size() - 1) * q);
  const size_t index = size_t(std::clamp(at, 0.0, double(values.size() - 1)));
  return values[index];
}

std::optional<NeutralEstimate> estimateNeutral(const std::vector<LinearRgb>& samples, std::string* why) {
  const auto refuse = [why](const std::string& reason) -> std::optional<NeutralEstimate> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (samples.size() < kMinSamples)
    return refuse(std::to_string(samples.size()) + " samples with every channel within 2..235 (" +
                  std::to_string(kMinSamples) + " needed)");
  std::vector<double> luminance;
  luminance.reserve(samples.size());
  for (const LinearRgb& s : samples) luminance.push_back(0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2]);
  const double threshold = std::max(0.06 * quantile(luminance, 0.99), 0.004);

  std::vector<Kept> kept;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double r = samples[i][0], g = samples[i][1], b = samples[i][2], y = luminance[i];
    if (y < threshold || r <= 0 || g <= 0 || b <= 0) continue;
    const double lr = logRatio(r, g), lb = logRatio(b, g);
    kept.push_back({r, g, b, y, (lr - lb) / 2, (lr + lb) / 2});
  }
  if (kept.size() < kMinSamples)
    return refuse(std::to_string(kept.size()) + " of " + std::to_string(samples.size()) +
                  " samples bright enough (luminance at least " + numberText(threshold) + ", " +
                  std::to_string(kMinSamples) + " needed)");

  std::vector<const Kept*> selected;
  double yMax = 0;
  for (const Kept& k : kept) {
    yMax = std::max(yMax, k.y);
    if (std::fabs(k.u) <= kRangeU && std::fabs(k.v) <= kRangeV) selected.push_back(&k);
  }
  const size_t wanted = std::max<size_t>(32, size_t(std::ceil(0.005 * double(kept.size()))));
  if (selected.size() < wanted)
    return refuse(std::to_string(selected.size()) + " of " + std::to_string(kept.size()) +
                  " samples near grey (|u| ≤ " + numberText(kRangeU) + ", |v| ≤ " + numberText(kRangeV) +
                  "; " + std::to_string(wanted) + " needed): a scene of one colour");

  double histogram[kBinsU][kBinsV] = {};
  for (const Kept* s : selected) {
    const int i = std::clamp(int((s->u + kRangeU) / (2 * kRangeU) * kBinsU), 0, kBinsU - 1);
    const int j = std::clamp(int((s->v + kRangeV) * 2 * kBinsV), 0, kBinsV - 1);
    const double w = yMax > 0 ? (s->y / yMax) : s->y;
    histogram[i][j] += w * w;
  }
  auto centreU = [](int i) { return (i + 0.5) * 2 * kRangeU / kBinsU - kRangeU; };
  auto centreV = [](int j) { return (j + 0.5) * 2 * kRangeV / kBinsV - kRangeV; };
  double smooth[kBinsU][kBinsV] = {};
  double peak = 0;
  for (int i = 0; i < kBinsU; ++i)
    for (int j = 0; j < kBinsV; ++j) {
      double sum = 0;
      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj) {
          const int ni = i + di, nj = j + dj;
          if (ni >= 0 && ni < kBinsU && nj >= 0 && nj < kBinsV) sum += histogram[ni][nj];
        }
      const double pu = centreU(i) / kPriorU, pv = centreV(j) / kPriorV;
      smooth[i][j] = sum * std::exp(-pu * pu - pv * pv);
      peak = std::max(peak, smooth[i][j]);
    }
  if (peak <= 0) return refuse("the grey samples weigh nothing (peak " + numberText(peak) + ")");

  double sw = 0, su = 0, sv = 0;
  for (int i = 0; i < kBinsU; ++i)
    for (int j = 0; j < kBinsV; ++j) {
      const double w = std::pow(smooth[i][j] / peak, 4);
      sw += w;
      su += w * centreU(i);
      sv += w * centreV(j);
    }
  const double uc = su / sw, vc = sv / sw;
  double a = uc + vc, b = vc - uc;
  NeutralEstimate estimate{std::exp(a), 1, std::exp(b), int32_t(selected.size())};
  for (double radius : {0.1, 0.06})
    if (!refine(selected, radius, a, b, estimate)) break;
  return estimate;
}

namespace {

// The slider values, neither rounded nor clamped, that make the neutral grey.
std::optional<WhiteBalanceResult> unclampedWhiteBalance(double r, double g, double b) {
  if (r <= 0.0001 || g <= 0.0001 || b <= 0.0001) return std::nullopt;
  const double s = g / b + g / r;
  const double d = (s - 2) / (0.25 * s + 0.16);
  return WhiteBalanceResult{(1 - 0.25 * d) * (g / r - g / b) / 0.7 * 100, 100 * d};
}

} // namespace

std::optional<WhiteBalanceResult> whiteBalanceFromNeutral(double r, double g, double b) {
  const std::optional<WhiteBalanceResult> values = unclampedWhiteBalance(r, g, b);
  if (!values) return std::nullopt;
  return WhiteBalanceResult{std::round(std::clamp(values->temperature, -100.0, 100.0)),
                            std::round(std::clamp(values->tint, -100.0, 100.0))};
}

WorkingSpace workingSpaceOf(const std::string& path, const ns::Dict& develop) {
  // The render's own rule: the colour keys its copy gets, then the node space they settle.
  ns::Dict copy = develop;
  const ns::Any* colorSpace = develop.find("cr.colorSpace");
  pm::decode::applyOutputSpace(path, colorSpace ? colorSpace->stringValue() : std::string(), copy);
  const pm::develop::JWRawDevelopArgs args = pm::develop::JWChainArgs(copy, path);
  return {args.nodeColorSpace, args.nodeGamma};
}

std::array<double, 3> neutralInSpace(double r, double g, double b, const WorkingSpace& space) {
  const pm::develop::JWNodeSpace node = pm::develop::JWNodeSpaceFor(space.colorSpace, space.gamma);
  const bool rgb = node.model == pm::develop::kJWNodeModelMatrix;
  if (!rgb || (node.identity && node.transfer == 0)) return {r, g, b};
  pm::develop::DevelopUniforms u{};
  pm::develop::setNodeUniforms(u, node);
  // At a mid grey's level, so that a transfer curve weighs the channels as the develop meets them.
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double k = y > 0 ? 0.18 / y : 1;
  const pm::develop::Vec3f c = pm::develop::nodeIn(u, {float(r * k), float(g * k), float(b * k)});
  return {c.r, c.g, c.b};
}

std::optional<WhiteBalanceResult> measurePixels(const uint8_t* pixels, size_t count, int64_t width,
                                                int64_t height, const WorkingSpace& space, std::string* why) {
  const auto refuse = [why](const std::string& reason) -> std::optional<WhiteBalanceResult> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (!pixels || width <= 0 || height <= 0)
    return refuse("no picture (" + std::to_string(width) + " × " + std::to_string(height) + ")");
  if (uint64_t(width) > uint64_t(count) / 4 / uint64_t(height))
    return refuse("a picture of " + std::to_string(width) + " × " + std::to_string(height) + " in " +
                  std::to_string(count) + " bytes");
  const std::array<double, 256>& linear = decodingTable();
  std::vector<LinearRgb> samples;
  samples.reserve(size_t(height / 2 + 1) * size_t(width / 2 + 1));
  double sumR = 0, sumG = 0, sumB = 0;
  size_t n = 0;
  for (int64_t y = 0; y < height; y += 2) {
    const uint8_t* row = pixels + size_t(y) * size_t(width) * 4;
    for (int64_t x = 0; x < width; x += 2) {
      const uint8_t* p = row + size_t(x) * 4;
      const uint8_t hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      const double r = linear[p[0]], g = linear[p[1]], b = linear[p[2]];
      if (hi < 250 && lo > 8) {
        sumR += r;
        sumG += g;
        sumB += b;
        ++n;
      }
      if (hi <= 235 && lo >= 2) samples.push_back({float(r), float(g), float(b)});
    }
  }
  // The develop multiplies the channels of its working space by the gains: the neutral is carried
  // there first (in a space wider than sRGB the same gains move a colour further).
  const auto inSpace = [&](double r, double g, double b) -> std::optional<WhiteBalanceResult> {
    const std::array<double, 3> c = neutralInSpace(r, g, b, space);
    const std::optional<WhiteBalanceResult> values = unclampedWhiteBalance(c[0], c[1], c[2]);
    if (!values)
      return refuse("the neutral " + numberText(c[0]) + ", " + numberText(c[1]) + ", " + numberText(c[2]) +
                    " has a channel at 0");
    const auto trusted = [](double v) { return std::round(kTrustedReach * std::tanh(v / kTrustedReach)); };
    return WhiteBalanceResult{trusted(values->temperature), trusted(values->tint)};
  };
  std::string estimateWhy;
  if (const std::optional<NeutralEstimate> estimate = estimateNeutral(samples, &estimateWhy);
      estimate && estimate->count > 0)
    return inSpace(estimate->rg, estimate->g, estimate->bg);
  if (n >= kMinSamples) return inSpace(sumR / double(n), sumG / double(n), sumB / double(n));
  return refuse("of " + std::to_string(size_t((height + 1) / 2) * size_t((width + 1) / 2)) +
                " pixels looked at, " + estimateWhy + "; and " + std::to_string(n) +
                " pixels with every channel within 9..249 for their mean (" + std::to_string(kMinSamples) +
                " needed)");
}

std::optional<WhiteBalanceResult> measureNeutral(const std::string& path, const ns::Dict& develop) {
  int64_t width = 0, height = 0;
  const std::optional<std::vector<uint8_t>> pixels =
      renderDevelopPreview(path, develop, kMeasureEdge, width, height);
  if (!pixels) {
    pm::log::write("app", "AUTO WB: " + pm::path::lastComponent(path) + " — no neutral render");
    return std::nullopt;
  }
  std::string why;
  const std::optional<WhiteBalanceResult> result =
      measurePixels(pixels->data(), pixels->size(), width, height, workingSpaceOf(path, develop), &why);
  if (!result) pm::log::write("app", "AUTO WB: " + pm::path::lastComponent(path) + " — not measured: " + why);
  return result;
}

ns::Dict measuringDevelop(const ns::Dict& committed) {
  ns::Dict measuring = detail::controllerServices().developFromSidecar(std::nullopt, {});
  // The node colour space too: the values measured are the gains of the develop working there.
  for (const char* key : {"cr.source", "cr.colorSpace", "cr.container", "cr.nodeColorSpace", "cr.nodeGamma"})
    if (const ns::Any* value = committed.find(key)) measuring.set(key, *value);
  return measuring;
}

namespace {
std::atomic<pm::model::SerialQueue*> madeQueue{nullptr};
}

pm::model::SerialQueue& autoWhiteBalanceQueue() {
  static auto* queue = [] {
    auto* made = new pm::model::SerialQueue("plovermark.editor.auto-wb"); // kept for the process
    madeQueue.store(made);
    return made;
  }();
  return *queue;
}

void stopAutoWhiteBalanceQueue() {
  // A queue never made has nothing to stop.
  if (pm::model::SerialQueue* queue = madeQueue.load()) queue->stop();
}

namespace detail {

namespace {

void applyAutoWhiteBalance(Controller& controller, const std::string& measured,
                           const std::optional<WhiteBalanceResult>& result) {
  if (controller.path != measured) {
    controller.autoWhiteBalanceFailed = true;
    pm::log::write("app", "AUTO WB: " + pm::path::lastComponent(measured) +
                              " — measured for a photo that is no longer open, dropped");
    return;
  }
  if (!result) {
    controller.autoWhiteBalanceFailed = true;
    controller.showMessage(
        pm::l10n::tr(std::string("White Balance ▸ Auto: this photo could not be measured")));
    return;
  }
  if (controller.layerSelected() || !controller.canEdit()) {
    controller.autoWhiteBalanceFailed = true;
    pm::log::write("app", "AUTO WB: " + pm::path::lastComponent(measured) + " — measured, not applied: " +
                              (controller.layerSelected() ? "a layer of the masks panel is selected"
                                                          : "the photo cannot be edited now"));
    return;
  }
  controller.autoWhiteBalance = {result->temperature, result->tint};
  const auto whole = [](double v) { return std::to_string(int64_t(v)); };
  pm::log::write("app", "AUTO WB: " + pm::path::lastComponent(measured) + " — Temperature " +
                            whole(result->temperature) + ", Tint " + whole(result->tint));
  const std::vector<double> slots = pm::editor::slotValues(controller.develop);
  if (slots.size() < 3 || slots[1] != result->temperature || slots[2] != result->tint) {
    controller.editorSetSlots_undoName({{1, result->temperature}, {2, result->tint}},
                                       pm::l10n::tr(std::string("White Balance: Auto")));
    return;
  }
  if (controller.stage) controller.stage->setSnapshot(controller.snapshot());
}

} // namespace

void Controller::editorAutoWhiteBalance() {
  autoWhiteBalanceFailed = true; // until a measure starts
  if (layerSelected()) {
    showMessage(pm::l10n::tr(std::string("White Balance ▸ Auto: on the Global develop only")));
    return;
  }
  if (path.empty() || !canEdit()) return;
  autoWhiteBalanceFailed = false;
  showMessage(pm::l10n::tr(std::string("White Balance: measuring…")));
  const ns::Dict measuring = measuringDevelop(develop);
  const std::weak_ptr<Controller*> token = alive_;
  const std::string measured = path;
  autoWhiteBalanceQueue().post([token, measured, measuring] {
    std::optional<WhiteBalanceResult> result;
    try {
      result = measureNeutral(measured, measuring);
    } catch (...) {
      // A renderer that throws measured nothing; the completion says so.
      result.reset();
    }
    pmg::postMain([token, measured, result] {
      if (const std::shared_ptr<Controller*> alive = token.lock(); alive && *alive)
        applyAutoWhiteBalance(**alive, measured, result);
    });
  });
}

} // namespace detail
} // namespace pm::editor
