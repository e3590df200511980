// SPDX-License-Identifier: GPL-3.0-or-later
// The side panel's line document and its builders.
#include "browser/controllers/inspector_pages.h"

#include <utility>

namespace pm::browser::inspector {

namespace {

// Lines a document may hold before a block of prepared ones and still take the block's buffer.
constexpr size_t kPreparedHeadroom = 64;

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

PMNanoInspectorLine NanoInspectorDoc::startLine(PMInspectorLineKind kind, const std::string& text,
                                                size_t index) {
  PMNanoInspectorLine line;
  line.type = kindValue(kind);
  line.id = "L" + std::to_string(index);
  line.title = text;
  line.maxLines = 1;
  line.dotTint = tint::none;
  line.detailTint = tint::secondary;
  line.trailingTint = tint::secondary;
  line.symbolTint = tint::secondary;
  return line;
}

PMNanoInspectorLine& NanoInspectorDoc::finishLine(PMNanoInspectorLine&& line, const LineConfigure& configure,
                                                  const std::optional<std::string>& copyText) {
  if (configure) configure(line);
  copyTexts.insert_or_assign(line.id, copyText ? *copyText : derivedCopyText(line));
  lines.push_back(std::move(line));
  return lines.back();
}

// The builders set their own fields on the line before the caller's configure runs, as add's
// configure would, without wrapping it in another function object.

PMNanoInspectorLine& NanoInspectorDoc::add(PMInspectorLineKind kind, const std::string& text,
                                           const LineConfigure& configure,
                                           const std::optional<std::string>& copyText) {
  return finishLine(startLine(kind, text), configure, copyText);
}

PMNanoInspectorLine& NanoInspectorDoc::section(const std::string& title, const std::string& icon) {
  PMNanoInspectorLine line = startLine(PMInspectorLineKind::section, title);
  line.symbol = icon;
  return finishLine(std::move(line), {}, std::nullopt);
}

PMNanoInspectorLine& NanoInspectorDoc::fact(const std::string& label, const std::string& value,
                                            const LineConfigure& configure,
                                            const std::optional<std::string>& copyText) {
  PMNanoInspectorLine line = startLine(PMInspectorLineKind::fact, label);
  line.value = value;
  return finishLine(std::move(line), configure, copyText);
}

void NanoInspectorDoc::setTextFields(PMNanoInspectorLine& line, double fontSize, PMInspectorTint tint) {
  line.fontSize = fontSize;
  line.titleTint = tint;
}

PMNanoInspectorLine& NanoInspectorDoc::text(const std::string& text, double fontSize, PMInspectorTint tint,
                                            const LineConfigure& configure,
                                            const std::optional<std::string>& copyText) {
  PMNanoInspectorLine line = startLine(PMInspectorLineKind::text, text);
  setTextFields(line, fontSize, tint);
  return finishLine(std::move(line), configure, copyText);
}

NanoInspectorDoc::PreparedLines NanoInspectorDoc::prepareTexts(const std::vector<std::string>& texts,
                                                               double fontSize, PMInspectorTint tint,
                                                               const LineConfigure& configure) {
  PreparedLines out;
  // Room for the lines a document holds before these, so that it can take this buffer (touched
  // here, on the maker's thread) rather than fault in a new one.
  out.lines.reserve(texts.size() + kPreparedHeadroom);
  out.copyTexts.reserve(texts.size());
  // The copy texts are made as nodes of a scratch table, to be moved into a document's own.
  std::unordered_map<std::string, std::string> scratch;
  for (const std::string& t : texts) {
    PMNanoInspectorLine line = startLine(PMInspectorLineKind::text, t, 0);
    setTextFields(line, fontSize, tint);
    if (configure) configure(line);
    auto filed = scratch.emplace(std::to_string(out.lines.size()), derivedCopyText(line)).first;
    out.copyTexts.push_back(scratch.extract(filed));
    out.lines.push_back(std::move(line));
  }
  return out;
}

NanoInspectorDoc::PreparedLines NanoInspectorDoc::prepareTextsAt(size_t first, const std::vector<std::string>& texts,
                                                                 double fontSize, PMInspectorTint tint,
                                                                 const LineConfigure& configure) {
  PreparedLines out;
  out.placed = true;
  out.first = first;
  out.lines.reserve(first + texts.size() + kPreparedHeadroom); // and lines after them
  out.lines.resize(first);
  // Room for the document's own entries too: the table becomes the document's.
  out.filed.reserve(first + texts.size() + 8);
  for (const std::string& t : texts) {
    PMNanoInspectorLine line = startLine(PMInspectorLineKind::text, t, out.lines.size());
    setTextFields(line, fontSize, tint);
    if (configure) configure(line);
    out.filed.emplace(line.id, derivedCopyText(line));
    out.lines.push_back(std::move(line));
  }
  return out;
}

void NanoInspectorDoc::append(PreparedLines&& prepared) {
  if (prepared.placed) {
    const size_t made = prepared.first;
    if (made == lines.size()) {
      // Made for this document as it stands: its lines move into the places kept for them and
      // its few copy texts join the prepared table, which becomes the document's.
      for (size_t i = 0; i < made; ++i) prepared.lines[i] = std::move(lines[i]);
      lines.swap(prepared.lines);
      for (auto& [id, text] : copyTexts) prepared.filed.insert_or_assign(id, std::move(text));
      copyTexts.swap(prepared.filed);
      prepared = PreparedLines{};
      return;
    }
    // Made for another number of lines before them: renumbered as the plain form would be.
    PreparedLines plain;
    plain.lines.reserve(prepared.lines.size() - made);
    for (size_t i = made; i < prepared.lines.size(); ++i) {
      PMNanoInspectorLine& line = prepared.lines[i];
      auto node = prepared.filed.extract(line.id);
      plain.copyTexts.push_back(std::move(node));
      plain.lines.push_back(std::move(line));
    }
    prepared = std::move(plain);
  }
  const size_t first = lines.size(), n = prepared.lines.size();
  if (lines.capacity() < first + n && prepared.lines.capacity() >= first + n) {
    // The prepared buffer becomes the document's, with the lines so far in front.
    prepared.lines.insert(prepared.lines.begin(), std::make_move_iterator(lines.begin()),
                          std::make_move_iterator(lines.end()));
    lines.swap(prepared.lines);
  } else {
    lines.reserve(first + n);
    for (PMNanoInspectorLine& line : prepared.lines) lines.push_back(std::move(line));
  }
  copyTexts.reserve(copyTexts.size() + n);
  for (size_t i = 0; i < n; ++i) {
    PMNanoInspectorLine& line = lines[first + i];
    line.id = "L" + std::to_string(first + i);
    if (i < prepared.copyTexts.size() && !prepared.copyTexts[i].empty()) {
      auto& node = prepared.copyTexts[i];
      node.key() = line.id;
      auto filed = copyTexts.insert(std::move(node));
      if (!filed.inserted) filed.position->second = std::move(filed.node.mapped());
    } else {
      copyTexts.insert_or_assign(line.id, derivedCopyText(line));
    }
  }
  prepared = PreparedLines{};
}

PMNanoInspectorLine& NanoInspectorDoc::gap(double height) {
  PMNanoInspectorLine line = startLine(PMInspectorLineKind::gap, {});
  line.fixedHeight = height;
  return finishLine(std::move(line), {}, std::string());
}

PMNanoInspectorLine& NanoInspectorDoc::disclosure(const std::string& id, const std::string& title, bool open,
                                                  const std::string& copyText, std::function<void()> toggle) {
  // Filed under the caller's id only, so that a long copy text is copied once.
  PMNanoInspectorLine line = startLine(PMInspectorLineKind::disclosure, title);
  line.expanded = open;
  line.id = id;
  copyTexts.insert_or_assign(id, copyText);
  actions[id] = std::move(toggle);
  lines.push_back(std::move(line));
  return lines.back();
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
