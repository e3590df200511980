// SPDX-License-Identifier: GPL-3.0-or-later
// Cell marks: sizes, the rating strip's geometry, caption and duration texts, alias origins, and
// the drawing of every mark over a cell.
#include "browser/grid/grid_decorations.h"

#include "browser/grid/grid_label_colour.h"
#include "browser/grid/grid_labels.h"
#include "nui/ctx.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pmg {

namespace grid_decorations_detail {

std::atomic<CanonicalPathProbe> gCanonicalProbe{nullptr};

// The alias answers are kept per path and origin; past this many (a long session of relists)
// they are dropped at once and rebuilt as cells are drawn again.
constexpr size_t kAliasAnswersLimit = 4096;

// Whole seconds above this do not fit the hour arithmetic in 64 bits.
constexpr double kDurationLimit = 9.2e18;

float clampf(double v, double lo, double hi) {
  return float(std::min(hi, std::max(lo, v)));
}

} // namespace grid_decorations_detail

CellBadgeMetrics cellBadgeMetrics(double x) {
  namespace detail = grid_decorations_detail;
  CellBadgeMetrics m;
  const bool small = !(x >= 120);
  m.fontSize = small ? 10.0f : detail::clampf(x * 0.068, 10.5, 16);
  m.captionHeight = small ? 16.0f : m.fontSize * 1.8f;
  m.smallFontSize = std::max(m.fontSize * 0.76f, 8.0f);
  m.pillHeight = m.smallFontSize * 1.38f;
  m.baselineInset = m.captionHeight * 0.28f;
  m.starRadius = detail::clampf(x * 0.032, 4.5, 7.5);
  return m;
}

std::optional<RatingStrip> ratingStripGeometry(const GridRect& rect, double b) {
  const double w = rect.width;
  if (!(w >= 110)) return std::nullopt;
  const double r = std::clamp(w * 0.028, 5.5, 9.0);
  const double gap = std::max(0.75 * r, 3.0);
  const double pitch = 2 * r + gap;
  const double width = 6 * pitch - gap;
  if (width > w - 10) return std::nullopt;
  RatingStrip s;
  s.radius = float(r);
  s.pitch = float(pitch);
  s.width = float(width);
  s.left = float(rect.x + 8);
  s.centreY = float(rect.y + rect.height - b - 13);
  return s;
}

std::string captionText(const JWGridItem& item) {
  std::string text = item.displayName;
  if (!item.isFolder) {
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos && dot != 0 && text.size() - dot <= 6) text.resize(dot);
  } else if (item.folderItemCount >= 0) {
    char count[40];
    std::snprintf(count, sizeof count, " \xC2\xB7 %" PRId64, item.folderItemCount);
    text += count;
  }
  return text;
}

std::optional<std::string> durationText(double seconds) {
  if (!(seconds > 0) || !(seconds < grid_decorations_detail::kDurationLimit)) return std::nullopt; // NaN, inf
  const int64_t n = int64_t(seconds);
  char text[64];
  if (n < 3600)
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, n / 60, n % 60);
  else
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, n / 3600, n / 60 % 60, n % 60);
  return std::string(text);
}

std::string canonicalPathText(const std::string& path) {
  if (path.empty()) return path;
  if (CanonicalPathProbe probe = grid_decorations_detail::gCanonicalProbe.load(std::memory_order_acquire))
    probe(path);
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec || resolved.empty()) return path;
  std::string text = resolved.string();
  // A trailing separator of a missing tail names the same file as without it.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void setCanonicalPathProbe(CanonicalPathProbe probe) {
  grid_decorations_detail::gCanonicalProbe.store(probe, std::memory_order_release);
}

bool showsAliasOrigin(PMNanoGridView& grid, const JWGridItem& item, double width) {
  if (item.aliasOrigin.empty() || item.isFolder || !(width >= 120)) return false;
  std::string key;
  key.reserve(item.path.size() + 1 + item.aliasOrigin.size());
  key.append(item.path).push_back('\0');
  key.append(item.aliasOrigin);
  auto found = grid.aliasOriginAnswers.find(key);
  if (found != grid.aliasOriginAnswers.end()) return found->second;
  const std::string origin = canonicalPathText(item.aliasOrigin);
  const std::string self = canonicalPathText(item.path);
  const bool shows = !(!origin.empty() && !self.empty() && origin == self);
  if (grid.aliasOriginAnswers.size() >= grid_decorations_detail::kAliasAnswersLimit) grid.aliasOriginAnswers.clear();
  grid.aliasOriginAnswers.emplace(std::move(key), shows);
  return shows;
}

void starPath(NVGcontext* vg, float cx, float cy, float radius) {
  constexpr double kPi = 3.14159265358979323846;
  for (int k = 0; k < 10; k++) {
    const double a = (k * 36.0 - 90.0) * kPi / 180.0;
    const double r = (k % 2 == 0) ? radius : 0.45 * radius;
    const float px = float(cx + r * std::cos(a)), py = float(cy + r * std::sin(a));
    if (k == 0)
      nvgMoveTo(vg, px, py);
    else
      nvgLineTo(vg, px, py);
  }
  nvgClosePath(vg);
}

} // namespace pmg
