// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/inspector/xmp_data_tab.h"

#include "browser/controllers/coordinator_services.h"
#include "browser/inspector/inspector_format.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "win/shell/l10n.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace pm::browser::inspector {

namespace {

// Shows a photo's XMP metadata as inspector lines, with the sidecar's raw text in a block that can
// be opened. reload() reads and splits the sidecar on a worker, which posts the result to the UI
// thread; there the members are replaced and changed_ is called. build() then makes the lines from
// those members. developRows() and lookRows() reduce the settings to plain rows that
// buildAboveText() lays out. A result is taken only between start() and stop(), because an empty
// changed_ makes the posted step drop it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr double kRawFontSize = 10;

// Given both to prepareTextsAt() and to the line-by-line path in build(), so the raw text gets the
// same fields whichever path adds it.
void rawLineFields(PMNanoInspectorLine& l) {
  l.maxLines = 0;
  l.monospaced = true;
}

// The pattern must take exactly one double. snprintf cuts a result longer than 63 characters
// instead of overrunning the buffer.
std::string developPrinted(const char* pattern, double v) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

// The sign is written for positive values too (12 gives "+12"); buildAboveText() picks the value's
// tint by that first character.
std::string signedWhole(long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+ld", v);
  return text;
}

// A missing value and 0 both add no row. The bar is the value's share of range: -30 with range 150
// gives a bar of -0.2 and the text "-30".
void addWhole(std::vector<DevelopRow>& rows, const char* label, const std::optional<int32_t>& value,
              double range) {
  if (value && *value != 0)
    rows.push_back({double(*value) / range, signedWhole(*value), pm::l10n::tr(label)});
}

// Counts points in either notation by taking the larger of two counts. "0,0;128,140;255,255" has 3
// pieces between semicolons and 4 between commas, so max(3, 4 / 2) = 3; "0,0,128,140,255,255" has
// 1 and 6, so max(1, 6 / 2) = 3.
int64_t curvePoints(const std::string& curve) {
  int64_t pairs = 0;
  for (const std::string& point : pm::text::splitAt(curve, ';'))
    if (!point.empty()) ++pairs;
  const int64_t numbers = int64_t(pm::text::splitAt(curve, ',').size());
  return std::max(pairs, numbers / 2);
}

// Needs jwLUTPath to be set when jwLUTName is missing or empty, since it is dereferenced
// unchecked; lookRows() calls this only when one of the two has text.
std::string lutTitle(const pm::xmp::CameraRawSettings& s) {
  if (s.jwLUTName && !s.jwLUTName->empty()) return *s.jwLUTName;
  std::string name = pm::path::leafName(*s.jwLUTPath);
  // Removes each ".cube" found, not just one at the end, so "Film.cube" becomes "Film". The match
  // is case-sensitive.
  if (name.size() >= 5) {
    size_t at = 0;
    while ((at = name.find(".cube", at)) != std::string::npos) name.erase(at, 5);
  }
  return name;
}

bool hasText(const std::optional<std::string>& text) {
  return text && !text->empty();
}

} // namespace

std::string readSidecarText(const std::string& path) {
  std::optional<std::string> text = pm::xmp::readUtf8File(path, kMaxSidecarTextBytes);
  if (!text) return {};
  // A file holding nothing but the mark ends up as "", which build() treats like a missing text.
  if (text->size() > 2 && std::string_view(*text).substr(0, 3) == kByteOrderMark) text->erase(0, 3);
  return std::move(*text);
}

std::vector<DevelopRow> developRows(const pm::xmp::CameraRawSettings& s) {
  std::vector<DevelopRow> rows;
  // The 2012 value wins whenever it is present, even as 0: exposure2012 = 0 with exposure = 1
  // gives no row. A value of 1.25 gives the bar 0.25 and "+1.25 EV".
  if (const std::optional<double> v = s.exposure2012 ? s.exposure2012 : s.exposure; v && *v != 0)
    rows.push_back({*v / 5, developPrinted("%+.2f EV", *v), pm::l10n::tr("Exposure")});
  if (const std::optional<double> v = s.contrast2012 ? s.contrast2012 : s.contrast; v && *v != 0) {
    // std::lround has no defined result beyond long; such values are printed as they are.
    const bool whole = std::isfinite(*v) && std::fabs(*v) < 1e15;
    rows.push_back({*v / 100, whole ? signedWhole(std::lround(*v)) : developPrinted("%+.0f", *v),
                    pm::l10n::tr("Contrast")});
  }
  if (const std::optional<double> v = s.shadows2012; v && *v != 0)
    rows.push_back({*v / 100, developPrinted("%+.0f", *v), pm::l10n::tr("Shadows")});
  // Values under 1000 are relative temperature steps, not kelvins.
  if (s.temperature && *s.temperature >= 1000)
    rows.push_back({std::nullopt, std::to_string(*s.temperature) + " K", pm::l10n::tr("Temperature")});
  else if (s.temperature)
    addWhole(rows, "Temperature", s.temperature, 100);
  else
    addWhole(rows, "Temperature", s.incrementalTemperature ? s.incrementalTemperature : s.jwTemperature, 100);
  // The first source holding a value is used, and a 0 there ends the search as well, so a later
  // source cannot bring the row back.
  const std::optional<int32_t> tint = pm::xmp::roundedWhole(s.tint);
  addWhole(rows, "Tint", tint ? tint : s.incrementalTint ? s.incrementalTint : s.jwTint, 150);
  addWhole(rows, "Saturation", s.saturation, 100);
  addWhole(rows, "Vibrance", s.vibrance, 100);
  addWhole(rows, "Smart sat.", s.jwSaturationSmart, 100);
  addWhole(rows, "Lab sat.", s.jwSaturationLab, 100);
  if (const std::optional<double> angle = s.jwStraighten ? s.jwStraighten : s.cropAngle;
      angle && std::fabs(*angle) >= 0.01)
    rows.push_back({std::nullopt, developPrinted("%+.2f\xC2\xB0", *angle), pm::l10n::tr("Straighten")});
  // The edges are fractions of the frame: left 0.1, right 0.9, top 0 and bottom 0.5 give 0.8 * 0.5
  // * 100, "40% of frame". Each side is held at 0 or above on its own; otherwise two reversed
  // sides would multiply into a positive area.
  if (s.hasCrop && s.cropTop && s.cropLeft && s.cropBottom && s.cropRight) {
    const double area =
        std::max(0.0, *s.cropRight - *s.cropLeft) * std::max(0.0, *s.cropBottom - *s.cropTop) * 100;
    rows.push_back({std::nullopt, pm::l10n::format("%s%% of frame", developPrinted("%.0f", area).c_str()),
                    pm::l10n::tr("Crop")});
  }
  return rows;
}

// An effect that is switched off still gets its row, with on = false, and a missing enabled flag
// counts as on. The curve has no such flag and is listed as on.
std::vector<LookRow> lookRows(const pm::xmp::CameraRawSettings& s) {
  std::vector<LookRow> rows;
  if (hasText(s.jwCurve)) {
    const int64_t n = curvePoints(*s.jwCurve);
    // Only the number that selects the singular or plural form is capped to 32 bits; formatCount()
    // gets the full count.
    const std::string form =
        pm::l10n::pluralText("%d point", "%d points", int32_t(std::min<int64_t>(n, INT32_MAX)));
    rows.push_back({true, formatCount(form.c_str(), n), "CURVE"});
  }
  if (hasText(s.jwLUTName) || hasText(s.jwLUTPath))
    rows.push_back({s.jwLUTEnabled.value_or(true), lutTitle(s), "LUT"});
  if (hasText(s.jwOFXPlugin)) {
    // Keeps what follows the last dot, so "com.example.Grain" is shown as "Grain"; a name without
    // dots is shown whole.
    const size_t dot = s.jwOFXPlugin->rfind('.');
    rows.push_back({s.jwOFXEnabled.value_or(true),
                    dot == std::string::npos ? *s.jwOFXPlugin : s.jwOFXPlugin->substr(dot + 1), "OFX"});
  }
  if (hasText(s.jwColorWheels))
    rows.push_back({s.jwColorWheelsEnabled.value_or(true), pm::l10n::tr("on"), "WHEELS"});
  if (hasText(s.jwHSLCurves)) rows.push_back({s.jwHSLEnabled.value_or(true), pm::l10n::tr("on"), "HSL"});
  return rows;
}

namespace {

// reload() also runs this on a scratch document: the number of lines it adds is the index at
// which the text lines start.
void buildAboveText(NanoInspectorDoc& doc, const std::string& photo,
                    const std::optional<pm::xmp::XMPMetadata>& metadata, bool sidecarExists,
                    const std::string& sidecarPath) {
  // The parent of a file in the root directory may already end in '/', so the slash is added only
  // when absent.
  std::string folder = pm::path::parent(photo);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (metadata && metadata->basic && metadata->basic->modifyDate)
    folder += "\n" + pm::l10n::format("Modified %s",
                                      pm::l10n::formatDateTime(*metadata->basic->modifyDate).c_str());
  doc.add(PMInspectorLineKind::header, pm::path::lastComponent(photo), [&](PMNanoInspectorLine& l) {
    l.note = folder;
    l.keepEnd = true;
  });
  doc.add(PMInspectorLineKind::chips, {}, [&](PMNanoInspectorLine& l) {
    if (sidecarExists) {
      // The click handler holds its own copy of the path, as it runs after this function has
      // returned. It also looks up the service only when clicked, so building the line on the
      // worker does not touch it.
      PMNanoInspectorControl sidecar =
          doc.button("xmp.sidecar", pm::path::lastComponent(sidecarPath),
                     pm::l10n::tr("Show sidecar in File Manager"), false, [path = sidecarPath] {
                       const auto& reveal = pm::browser::coordinatorServices().revealInFileManager;
                       if (reveal) reveal(path);
                     });
      sidecar.symbol = "doc.text.fill";
      sidecar.tint = tint::orange;
      sidecar.outlined = true;
      l.controls.push_back(std::move(sidecar));
    } else {
      l.controls.push_back(chip(pm::l10n::tr("No sidecar"), {}, tint::secondary, true));
    }
  });
  const pm::xmp::CameraRawSettings* settings =
      metadata && metadata->cameraRaw ? &*metadata->cameraRaw : nullptr;
  if (settings && settings->hasSettings) {
    const std::vector<DevelopRow> develop = developRows(*settings);
    if (!develop.empty()) {
      doc.section(pm::l10n::tr("Develop"));
      for (const DevelopRow& row : develop)
        doc.fact(row.label, row.value, [&](PMNanoInspectorLine& l) {
          // Positive adjustments stand out in orange; "-12", "5600 K" and "40% of frame" do not
          // begin with '+' and keep the primary tint.
          l.valueTint = !row.value.empty() && row.value[0] == '+' ? tint::orange : tint::primary;
          if (row.bar) l.progress = *row.bar;
        });
    }
    const std::vector<LookRow> look = lookRows(*settings);
    if (!look.empty()) {
      doc.section(pm::l10n::tr("Look"));
      doc.add(PMInspectorLineKind::chips, {}, [&](PMNanoInspectorLine& l) {
        for (const LookRow& row : look)
          l.controls.push_back(chip(row.value, row.tag, row.on ? tint::orange : tint::secondary, false));
      });
    }
  }
  if (metadata && metadata->basic) {
    // A missing, zero or negative rating draws no stars, and the section then appears only for a
    // label. Ratings above 5 draw five full stars; 3 draws three full and two empty.
    const int32_t rating = metadata->basic->rating.value_or(0);
    const std::optional<std::string>& label = metadata->basic->label;
    if (rating > 0 || label) {
      doc.section(pm::l10n::tr("Rating"));
      if (rating > 0) {
        const int full = std::min(rating, 5);
        std::string stars;
        for (int i = 0; i < 5; ++i) stars += i < full ? "\xE2\x98\x85" : "\xE2\x98\x86";
        doc.text(stars, 13, tint::orange);
      }
      if (label)
        doc.add(PMInspectorLineKind::chips, {}, [&](PMNanoInspectorLine& l) {
          l.controls.push_back(chip(*label, {}, tint::primary, false));
        });
    }
  }
  // Each test guards the dereference after it, and an empty list counts as none, so no heading is
  // left without chips.
  const bool keywords = metadata && metadata->dc && metadata->dc->subject && !metadata->dc->subject->empty();
  const bool paths = metadata && metadata->hierarchicalSubject && !metadata->hierarchicalSubject->empty();
  if (keywords || paths) {
    doc.section(pm::l10n::tr("Keywords"));
    doc.add(PMInspectorLineKind::chips, {}, [&](PMNanoInspectorLine& l) {
      if (keywords)
        for (const std::string& k : *metadata->dc->subject) l.controls.push_back(chip(k, {}, tint::primary, false));
      if (paths)
        for (const std::string& p : *metadata->hierarchicalSubject)
          l.controls.push_back(chip(p, {}, tint::secondary, false));
    });
  }
}

} // namespace

void NanoInspectorXMPDataTab::releaseRawText() {
  // raw_ gets a fresh empty object at once, because build() dereferences it without a null test.
  std::shared_ptr<RawText> old = std::move(raw_);
  raw_ = std::make_shared<RawText>();
  if (old && !old->lines.empty()) postLoadWork([old = std::move(old)]() mutable { old.reset(); });
}

void NanoInspectorXMPDataTab::start(std::function<void()> changed) {
  // Must be set before reload(), which calls it directly when no photo is selected.
  changed_ = std::move(changed);
  reload();
}

void NanoInspectorXMPDataTab::stop() {
  changed_ = nullptr;
}

void NanoInspectorXMPDataTab::event(int change, const std::string&) {
  if (change == kCurrentItemChanged) reload();
}

void NanoInspectorXMPDataTab::reload() {
  const std::optional<std::string> photo = currentPhotoPath();
  if (!photo) {
    metadata_.reset();
    sidecarExists_ = false;
    releaseRawText();
    if (changed_) changed_();
    return;
  }
  // The worker reads only what it captured; members change only inside the lambda it posts back.
  postLoadWork([this, token = std::weak_ptr<bool>(token_), path = *photo, post = uiThreadPost()] {
    pm::xmp::XMPSidecarManager sidecars;
    std::optional<pm::xmp::XMPMetadata> metadata = sidecars.metadataCopy(path, std::nullopt);
    // Without an existing sidecar the path falls back to the one sidecarPathFor() gives, and the
    // stat below decides whether the page shows a button or "No sidecar".
    std::string sidecar = sidecars.findSidecar(path).value_or(std::string());
    if (sidecar.empty()) sidecar = pm::xmp::sidecarPathFor(path);
    struct stat st {};
    const bool exists = ::stat(sidecar.c_str(), &st) == 0;
    auto raw = std::make_shared<RawText>();
    raw->text = exists ? readSidecarText(sidecar) : std::string();
    if (!raw->text.empty()) {
      raw->lines = pm::text::splitAt(raw->text, '\n');
      // + 1: the disclosure line comes before the text.
      NanoInspectorDoc above;
      // Uses the same inputs that build() will pass later, so both runs add the same number of
      // lines. A line that depended on anything else could shift the text away from the index it
      // was prepared for.
      buildAboveText(above, path, metadata, exists, sidecar);
      raw->prepared = NanoInspectorDoc::prepareTextsAt(above.lines.size() + 1, raw->lines, kRawFontSize,
                                                       tint::primary, rawLineFields);
    }
    if (!post) return;
    post([this, token, metadata = std::move(metadata), exists, sidecar = std::move(sidecar),
          raw = std::move(raw)]() mutable {
      // The token is tested first: once the tab is gone it has expired, and reading changed_
      // through this would then be invalid.
      if (token.expired() || !changed_) return;
      metadata_ = std::move(metadata);
      sidecarExists_ = exists;
      sidecarPath_ = std::move(sidecar);
      // Comes before the assignment, which would otherwise free the previous file's lines right
      // here on the UI thread.
      releaseRawText();
      raw_ = std::move(raw);
      rawExpanded_ = false;
      changed_();
    });
  });
}

void NanoInspectorXMPDataTab::build(NanoInspectorDoc& doc) {
  const std::optional<std::string> photo = currentPhotoPath();
  if (!photo) {
    doc.text(pm::l10n::tr("Select an image to view XMP data"), 0, tint::secondary);
    return;
  }
  buildAboveText(doc, *photo, metadata_, sidecarExists_, sidecarPath_);
  const pm::xmp::CameraRawSettings* settings =
      metadata_ && metadata_->cameraRaw ? &*metadata_->cameraRaw : nullptr;
  if (!raw_->text.empty()) {
    doc.disclosure("xmp.raw", pm::l10n::format("Raw XML (%d lines)", int(raw_->lines.size())), rawExpanded_,
                   raw_->text, [this] { rawExpanded_ = !rawExpanded_; });
    if (rawExpanded_ && raw_->prepared) {
      // The prepared lines are moved out, so they serve one build only. The reset sends later
      // builds with the block open to the branch below, which adds the lines again from
      // raw_->lines.
      doc.append(std::move(*raw_->prepared));
      raw_->prepared.reset();
    } else if (rawExpanded_) {
      doc.lines.reserve(doc.lines.size() + raw_->lines.size() + 1);
      for (const std::string& line : raw_->lines)
        doc.text(line, kRawFontSize, tint::primary, rawLineFields);
    }
  }
  // Does not depend on hasSettings: either version alone is enough for this line, and a dash
  // stands in for the other.
  if (settings && (settings->version || settings->processVersion)) {
    const std::string dash = "\xE2\x80\x94";
    doc.text(
        pm::l10n::format("Adobe: Version %s \xC2\xB7 Process %s", settings->version.value_or(dash).c_str(),
                         settings->processVersion.value_or(dash).c_str()),
        9, tint::secondary, [](PMNanoInspectorLine& l) { l.detail = pm::l10n::tr("Divaza Duz compatible"); });
  }
}

} // namespace pm::browser::inspector
