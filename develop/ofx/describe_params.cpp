// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter descriptions from a plug-in's live instance or descriptor.
#include "develop/ofx/describe_params.h"

#include "develop/ofx/host_registry.h"
#include "develop/ofx/instances.h"
#include "develop/ofx/param_values.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/suites.h"
#include "foundation/compat/number_conversion.h"

#include <map>
#include <mutex>

namespace jwofx {

namespace {

// Groups nest; a parent chain that loops or runs this deep is cut here.
constexpr int kMaxGroupDepth = 16;

using Any = ns::Any;

template <class T>
const std::vector<T>* listOf(const std::map<std::string, std::vector<T>, std::less<>>& table,
                             std::string_view name) {
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

const std::deque<std::string>* stringsOf(const Param& param, std::string_view name) {
  const auto it = param.props.strings.find(name);
  return it == param.props.strings.end() ? nullptr : &it->second;
}

std::string firstString(const Param& param, std::string_view name) {
  const auto* list = stringsOf(param, name);
  return list && !list->empty() ? list->front() : std::string();
}

Any stringArray(const std::deque<std::string>* list) {
  std::vector<Any> out;
  if (list)
    for (const std::string& s : *list) out.emplace_back(s);
  return Any(std::move(out));
}

std::string labelOf(const Param& param) {
  std::string label = firstString(param, kOfxPropLabel);
  return label.empty() ? param.name : label;
}

// The text of an option index: the enum value when there are enough of them, else the option.
std::string choiceText(const Param& param, int32_t index) {
  if (index < 0) return {};
  const size_t at = size_t(index);
  if (const auto* enums = stringsOf(param, kOfxParamPropChoiceEnum); enums && at < enums->size())
    return (*enums)[at];
  if (const auto* options = stringsOf(param, kOfxParamPropChoiceOption); options && at < options->size())
    return (*options)[at];
  return {};
}

int32_t defaultChoiceIndex(const Param& param) {
  if (const auto* ints = listOf(param.props.ints, kOfxParamPropDefault); ints && !ints->empty())
    return ints->front();
  if (const auto* doubles = listOf(param.props.doubles, kOfxParamPropDefault); doubles && !doubles->empty())
    return ns::detail::roundToInt32(doubles->front());
  return 0;
}

Any defaultOf(const Param& param, const ValueLayout& layout) {
  std::vector<Any> out;
  if (param.type == kOfxParamTypeChoice) {
    out.emplace_back(choiceText(param, defaultChoiceIndex(param)));
    return Any(std::move(out));
  }
  const auto* ints = listOf(param.props.ints, kOfxParamPropDefault);
  const auto* doubles = listOf(param.props.doubles, kOfxParamPropDefault);
  const size_t n = size_t(layout.components);
  switch (layout.kind) {
  case ValueKind::text: {
    const auto* strings = stringsOf(param, kOfxParamPropDefault);
    for (size_t j = 0; j < std::max<size_t>(n, 1); ++j)
      out.emplace_back(strings && j < strings->size() ? (*strings)[j] : std::string());
    break;
  }
  case ValueKind::integer:
    for (size_t j = 0; j < n; ++j) {
      int32_t v = 0;
      if (ints && j < ints->size())
        v = (*ints)[j];
      else if (doubles && j < doubles->size())
        v = ns::detail::roundToInt32((*doubles)[j]);
      out.emplace_back(int64_t{v});
    }
    break;
  case ValueKind::real:
    for (size_t j = 0; j < n; ++j) {
      double v = 0.0;
      if (doubles && j < doubles->size())
        v = (*doubles)[j];
      else if (ints && j < ints->size())
        v = (*ints)[j];
      out.emplace_back(v);
    }
    break;
  case ValueKind::none:
    break;
  }
  return Any(std::move(out));
}

// The current value; Null when it would be empty.
Any valueOf(const Param& param, const ValueLayout& layout) {
  std::vector<Any> out;
  const size_t n = size_t(layout.components);
  if (param.type == kOfxParamTypeChoice) {
    const std::string text = choiceText(param, param.ints.empty() ? 0 : param.ints.front());
    if (text.empty()) return Any();
    out.emplace_back(text);
    return Any(std::move(out));
  }
  switch (layout.kind) {
  case ValueKind::text:
    for (size_t j = 0; j < std::max<size_t>(n, 1); ++j)
      out.emplace_back(j < param.strings.size() ? param.strings[j] : std::string());
    break;
  case ValueKind::integer:
    for (size_t j = 0; j < n; ++j) out.emplace_back(int64_t{j < param.ints.size() ? param.ints[j] : 0});
    break;
  case ValueKind::real:
    for (size_t j = 0; j < n; ++j) out.emplace_back(j < param.doubles.size() ? param.doubles[j] : 0.0);
    break;
  case ValueKind::none:
    return Any();
  }
  return out.empty() ? Any() : Any(std::move(out));
}

void describeParametric(const Param& param, ns::Dict& d) {
  const int dimension = curveCount(param);
  d.set("parametricDimension", Any(int64_t{dimension}));
  if (const auto* range = listOf(param.props.doubles, kOfxParamPropParametricRange);
      range && range->size() >= 2)
    d.set("parametricRange", Any(std::vector<Any>{Any((*range)[0]), Any((*range)[1])}));
  std::vector<Any> curves;
  for (int c = 0; c < dimension; ++c) {
    std::vector<Any> points;
    if (size_t(c) < param.curves.size())
      for (const auto& [x, y] : param.curves[size_t(c)])
        points.emplace_back(std::vector<Any>{Any(x), Any(y)});
    curves.emplace_back(std::move(points));
  }
  d.set("curves", Any(std::move(curves)));
  d.set("curveInterpolation", Any("linear"));
}

ns::Dict describeOne(const Param& param, const std::map<std::string, const Param*, std::less<>>& groups,
                     bool live) {
  ns::Dict d;
  d.set("name", Any(param.name));
  d.set("type", Any(param.type));
  d.set("label", Any(labelOf(param)));
  d.set("hint", Any(firstString(param, kOfxParamPropHint)));
  std::vector<Any> enclosing;
  std::string parent = firstString(param, kOfxParamPropParent);
  while (!parent.empty() && enclosing.size() < size_t(kMaxGroupDepth)) {
    const auto it = groups.find(parent);
    if (it == groups.end()) break;
    enclosing.insert(enclosing.begin(), Any(labelOf(*it->second)));
    parent = firstString(*it->second, kOfxParamPropParent);
  }
  d.set("groups", Any(std::move(enclosing)));
  d.set("secret", Any(intProperty(param, kOfxParamPropSecret, 0) != 0));
  d.set("enabled", Any(intProperty(param, kOfxParamPropEnabled, 1) != 0));
  const ValueLayout layout = valueLayout(param.type);
  d.set("default", defaultOf(param, layout));
  if (Any min = numberListProperty(param, kOfxParamPropDisplayMin, kOfxParamPropMin); !min.isNull())
    d.set("min", std::move(min));
  if (Any max = numberListProperty(param, kOfxParamPropDisplayMax, kOfxParamPropMax); !max.isNull())
    d.set("max", std::move(max));
  if (param.type == kOfxParamTypeChoice || param.type == kOfxParamTypeStrChoice) {
    const auto* options = stringsOf(param, kOfxParamPropChoiceOption);
    const auto* enums = stringsOf(param, kOfxParamPropChoiceEnum);
    d.set("options", stringArray(options));
    d.set("enums", stringArray(enums ? enums : options));
  }
  if (param.type == kOfxParamTypeParametric) describeParametric(param, d);
  if (live)
    if (Any value = valueOf(param, layout); !value.isNull()) d.set("value", std::move(value));
  return d;
}

} // namespace

std::vector<ns::Dict> describeParameters(std::string_view identifier) {
  std::vector<ns::Dict> out;
  if (identifier.empty()) return out;
  HostHold hold;
  if (!hold.held()) return out;
  scanWhenEmpty();
  const PluginEntry* entry = findPlugin(identifier);
  if (!entry || !entry->descriptor) return out;
  const Instance* live = findLiveInstance(identifier);
  const Effect& source = live && live->effect ? *live->effect : *entry->descriptor;
  std::map<std::string, const Param*, std::less<>> groups;
  for (const auto& param : source.paramSet.params)
    if (param->type == kOfxParamTypeGroup) groups.emplace(param->name, param.get());
  for (const auto& param : source.paramSet.params)
    out.push_back(describeOne(*param, groups, live != nullptr));
  return out;
}

} // namespace jwofx
