// SPDX-License-Identifier: GPL-3.0-or-later
// The base develop's own masks: row ids, listing and the edits of one mask inside the list.
#include "editor/base_masks.h"

#include "editor/mask_list_json.h"

#include <charconv>

namespace pm::editor {

std::optional<size_t> baseMaskIndex(std::string_view id) {
  if (id.size() <= kBaseMaskPrefix.size() || id.substr(0, kBaseMaskPrefix.size()) != kBaseMaskPrefix)
    return std::nullopt;
  size_t index = 0;
  const char* first = id.data() + kBaseMaskPrefix.size();
  const char* last = id.data() + id.size();
  const auto [end, error] = std::from_chars(first, last, index);
  if (error != std::errc() || end != last) return std::nullopt;
  return index;
}

std::string baseMaskId(size_t index) {
  return std::string(kBaseMaskPrefix) + std::to_string(index);
}

std::vector<maskengine::LayerEntry> listBaseMasks(const std::string& masks) {
  std::vector<maskengine::LayerEntry> out;
  std::vector<JWMaskLayer> list;
  if (!readMaskList(masks, list)) return out;
  for (size_t i = 0; i < list.size(); ++i) {
    maskengine::LayerEntry entry;
    entry.index = int32_t(i);
    entry.id = baseMaskId(i);
    entry.title = list[i].name.empty() ? "Mask " + std::to_string(i + 1) : list[i].name;
    entry.enabled = list[i].on;
    JWMaskLayer single = list[i];
    single.on = true; // the row's eye shows the switch; the row's own list draws the mask
    entry.masks = writeMaskList({single});
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<std::string> editBaseMask(const std::string& masks, size_t index,
                                        const maskengine::ListEdit& edit) {
  std::vector<JWMaskLayer> list;
  if (!readMaskList(masks, list) || index >= list.size()) return std::nullopt;
  const bool on = list[index].on;
  JWMaskLayer single = list[index];
  single.on = true;
  const std::optional<std::string> edited = edit(writeMaskList({single}));
  if (!edited) return std::nullopt;
  std::vector<JWMaskLayer> replacement;
  if (!edited->empty() && !readMaskList(*edited, replacement)) return std::nullopt;
  // The edit sees the mask switched on, as its row draws it: a hidden mask stays hidden.
  if (replacement.size() == 1) replacement.front().on = on && replacement.front().on;
  list.erase(list.begin() + std::ptrdiff_t(index));
  list.insert(list.begin() + std::ptrdiff_t(index), replacement.begin(), replacement.end());
  std::string text = writeMaskList(list);
  if (text == masks) return std::nullopt;
  return text;
}

std::optional<std::string> showBaseMask(const std::string& masks, size_t index, bool on) {
  std::vector<JWMaskLayer> list;
  if (!readMaskList(masks, list) || index >= list.size() || list[index].on == on) return std::nullopt;
  list[index].on = on;
  return writeMaskList(list);
}

std::string maskAdjustmentKey(std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const auto same = [&](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != lower(b[i])) return false;
    return true;
  };
  for (const MaskAdjustment& row : kMaskAdjustments)
    if (same(name, row.key) || same(name, row.title)) return row.key;
  return {};
}

std::optional<std::string> setMaskListAdjustments(const std::string& list,
                                                  const std::map<std::string, double>& values) {
  std::vector<JWMaskLayer> layers;
  if (!readMaskList(list, layers) || layers.empty()) return std::nullopt;
  for (const auto& [name, value] : values) {
    const std::string key = maskAdjustmentKey(name);
    const MaskAdjustment* row = nullptr;
    for (const MaskAdjustment& r : kMaskAdjustments)
      if (key == r.key) row = &r;
    if (!row) return std::nullopt;
    layers.front().*row->field = clampFinite(value, row->minimum, row->maximum);
  }
  std::string text = writeMaskList(layers);
  if (text == list) return std::nullopt;
  return text;
}

} // namespace pm::editor
