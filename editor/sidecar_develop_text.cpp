// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the develop a sidecar text carries and writing a develop into one.
#include "editor/sidecar_develop_text.h"

#include "decode/chain_document.h"
#include "decode/chain_step.h"
#include "decode/develop_map.h"
#include "editor/develop_sidecar.h"

std::optional<ns::Dict> readDevelopOfFile(std::string_view xmpText) {
  if (xmpText.empty()) return std::nullopt;
  if (std::optional<std::string> chain = pm::decode::JWChainFromXMP(xmpText); chain && !chain->empty()) {
    if (std::optional<pm::decode::ChainStepList> steps = pm::decode::JWChainStepsFromJSON(*chain))
      for (const pm::decode::ChainStep& step : *steps)
        if (step && step->kind == pm::decode::JWChainNodeKind::develop) return step->settings;
  }
  ns::Dict report;
  ns::Dict settings = pm::decode::JWDevelopSettingsFromSidecar(xmpText, &report);
  if (report.get("fields").doubleValue() > 0) return settings;
  return std::nullopt;
}

namespace pme {

std::string iccProfileDisplayName(const ns::Dict& develop) {
  const ns::Any value = develop.get("cr.icc");
  if (value.kind != ns::Any::Kind::String) return {};
  std::string s = value.text;
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  const size_t cut = s.find_last_of("/\\");
  std::string name = cut == std::string::npos ? s : s.substr(cut + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::optional<std::string> sidecarTextForDevelop(const ns::Dict& develop,
                                                 const std::optional<std::string>& existing) {
  const std::string icc = iccProfileDisplayName(develop);
  std::optional<std::string> text =
      pm::decode::JWWriteDevelopIntoXMPText(existing.value_or(""), pm::editor::asWholeDevelop(develop), icc);
  if (!text) return std::nullopt;
  const pm::decode::ChainStepList steps = {
      pm::decode::JWMakeDevelopStep(develop, true, std::string("develop"), std::string("Develop"))};
  return pm::decode::JWWriteChainStepsIntoXMP(steps, *text);
}

} // namespace pme
