// SPDX-License-Identifier: GPL-3.0-or-later
// The side panel's line document and its builders.
#include "browser/controllers/inspector_pages.h"

#include <utility>

namespace pm::browser::inspector {

namespace {

int64_t kindValue(PMInspectorLineKind kind) {
  return static_cast<int64_t>(kind);
}

void appendPart(std::string& out, const std::string& part, const char* separator) {
  if (part.empty()) return;
  if (!out.empty()) out += separator;
  out += part;
}

// The copy text a line gets when its builder gives none: its texts for its kind, joined by "\n"
// for a header and by " " otherwise, empty ones skipped.
std::string derivedCopyText(const PMNanoInspectorLine& line) {
  std::string out;
  switch (static_cast<PMInspectorLineKind>(line.type)) {
  case PMInspectorLineKind::header:
    for (const std::string* part : {&line.title, &line.detail, &line.note}) appendPart(out, *part, "\n");
    break;
  case PMInspectorLineKind::fact:
    appendPart(out, line.value, " ");
    appendPart(out, line.detail, " ");
    break;
  case PMInspectorLineKind::imageRow:
  case PMInspectorLineKind::placeholder:
    for (const std::string* part : {&line.title, &line.note, &line.detail}) appendPart(out, *part, " ");
    break;
  case PMInspectorLineKind::chips:
    for (const PMNanoInspectorControl& c : line.controls)
      appendPart(out, c.badge.empty() ? c.title : c.badge + " " + c.title, " ");
    break;
  case PMInspectorLineKind::sliderRow:
    appendPart(out, line.title, " ");
    appendPart(out, line.value, " ");
    break;
  case PMInspectorLineKind::buttonRow:
    break;
  default:
    for (const std::string* part : {&line.title, &line.detail, &line.trailing}) appendPart(out, *part, " ");
    break;
  }
  return out;
}

} // namespace

PMNanoInspectorLine& NanoInspectorDoc::add(PMInspectorLineKind kind, const std::string& text,
                                           const LineConfigure& configure,
                                           const std::optional<std::string>& copyText) {
  PMNanoInspectorLine line;
  line.type = kindValue(kind);
  line.id = "L" + std::to_string(lines.size());
  line.title = text;
  line.maxLines = 1;
  line.dotTint = tint::none;
  line.detailTint = tint::secondary;
  line.trailingTint = tint::secondary;
  line.symbolTint = tint::secondary;
  if (configure) configure(line);
  copyTexts[line.id] = copyText ? *copyText : derivedCopyText(line);
  lines.push_back(std::move(line));
  return lines.back();
}

PMNanoInspectorLine& NanoInspectorDoc::section(const std::string& title, const std::string& icon) {
  return add(PMInspectorLineKind::section, title, [&](PMNanoInspectorLine& l) { l.symbol = icon; });
}

PMNanoInspectorLine& NanoInspectorDoc::fact(const std::string& label, const std::string& value,
                                            const LineConfigure& configure,
                                            const std::optional<std::string>& copyText) {
  return add(
      PMInspectorLineKind::fact, label,
      [&](PMNanoInspectorLine& l) {
        l.value = value;
        if (configure) configure(l);
      },
      copyText);
}

PMNanoInspectorLine& NanoInspectorDoc::text(const std::string& text, double fontSize, PMInspectorTint tint,
                                            const LineConfigure& configure,
                                            const std::optional<std::string>& copyText) {
  return add(
      PMInspectorLineKind::text, text,
      [&](PMNanoInspectorLine& l) {
        l.fontSize = fontSize;
        l.titleTint = tint;
        if (configure) configure(l);
      },
      copyText);
}

PMNanoInspectorLine& NanoInspectorDoc::gap(double height) {
  return add(
      PMInspectorLineKind::gap, {}, [&](PMNanoInspectorLine& l) { l.fixedHeight = height; }, std::string());
}

PMNanoInspectorLine& NanoInspectorDoc::disclosure(const std::string& id, const std::string& title, bool open,
                                                  const std::string& copyText, std::function<void()> toggle) {
  PMNanoInspectorLine& line = add(
      PMInspectorLineKind::disclosure, title, [&](PMNanoInspectorLine& l) { l.expanded = open; }, copyText);
  copyTexts.erase(line.id);
  line.id = id;
  copyTexts[id] = copyText;
  actions[id] = std::move(toggle);
  return line;
}

void NanoInspectorDoc::action(const std::string& id, std::function<void()> fn) {
  actions[id] = std::move(fn);
}

PMNanoInspectorControl NanoInspectorDoc::button(const std::string& id, const std::string& title,
                                                const std::string& tooltip, bool link,
                                                std::function<void()> fn) {
  PMNanoInspectorControl c;
  c.key = id;
  c.title = title;
  c.help = tooltip;
  c.link = link;
  actions[id] = std::move(fn);
  return c;
}

PMNanoInspectorControl chip(const std::string& title, const std::string& badge, PMInspectorTint tint,
                            bool outlined) {
  PMNanoInspectorControl c;
  c.title = title;
  c.badge = badge;
  c.tint = tint;
  c.outlined = outlined;
  return c;
}

void buildUnavailable(NanoInspectorDoc& doc, const std::string& icon, const std::string& message,
                      const std::string& detail) {
  doc.add(PMInspectorLineKind::placeholder, message, [&](PMNanoInspectorLine& l) {
    l.symbol = icon;
    l.note = detail;
  });
}

} // namespace pm::browser::inspector
