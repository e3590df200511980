// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map and the chain between sidecar packet text and the renderer's forms.
#include "decode/sidecar_develop.h"

#include "decode/chain_document.h"
#include "decode/develop_map.h"
#include "decode/develop_xmp_writer.h"
#include "decode/xmp_packet_edit.h"
#include "xmp/namespaces.h"

namespace pm::decode {

ns::Dict JWDevelopSettingsFromSidecar(std::string_view packet, ns::Dict* report, const JWAsShotWhite& asShot) {
  return JWDevelopSettingsFromSidecar(packet.empty() ? pm::xmp::XmpScan{} : pm::xmp::scanXmpText(packet), report,
                                      asShot);
}

ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, ns::Dict* report, const JWAsShotWhite& asShot) {
  JWSettingsMap map;
  JWDevelopXMPReport info;
  JWDevelopFromXMP(packet, map, &info, {}, asShot); // the map holds the defaults at least
  ns::Dict develop;
  for (const auto& [key, setting] : map) {
    if (setting.isText)
      develop.set(key, setting.text);
    else
      develop.set(key, setting.number);
  }
  if (report) {
    ns::Dict r;
    r.set("fields", int64_t{info.fields});
    r.set("iccName", info.iccName);
    r.set("colorSpace", info.colorSpace);
    *report = std::move(r);
  }
  return develop;
}

std::optional<std::string> JWWriteDevelopIntoXMPText(std::string_view packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo) {
  return JWWriteDevelopIntoXMPText(pm::xmp::scanXmpText(packet), develop, iccName, photo);
}

std::optional<std::string> JWWriteDevelopIntoXMPText(const pm::xmp::XmpScan& packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo) {
  std::string out;
  if (!JWWriteDevelopToXMP(packet, JWSettingsMapFromDict(develop), iccName, out, photo)) return std::nullopt;
  return out;
}

std::optional<std::string> JWChainFromXMP(std::string_view packet) {
  if (packet.empty()) return std::nullopt;
  return JWChainFromXMP(pm::xmp::scanXmpText(packet));
}

std::optional<std::string> JWChainFromXMP(const pm::xmp::XmpScan& packet) {
  if (packet.text.empty()) return std::nullopt;
  std::string chain;
  if (!JWXMPReadProperty(packet, pm::xmp::ns::kCompanion, "Chain", chain)) return std::nullopt;
  return chain;
}

std::string JWChainVersionOf(std::string_view chainText) {
  const std::optional<ChainStepList> steps = JWChainStepsFromJSON(chainText);
  if (!steps) return "1";
  for (const ChainStep& step : *steps)
    if (step && (step->kind != JWChainNodeKind::develop || step->inputs)) return "2";
  return "1";
}

std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, std::string_view packet) {
  return JWWriteChainIntoXMP(chainText, pm::xmp::XmpScan{packet}); // scanned by the setter
}

std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, const pm::xmp::XmpScan& packet) {
  const std::string chain = chainText.empty() ? std::string("[]") : std::string(chainText);
  const JWXMPPropertyList properties = {
      {"Chain", chain}, {"ChainHash", JWChainHash(chain)}, {"ChainVersion", JWChainVersionOf(chain)}};
  std::string out;
  if (!JWXMPSetProperties(packet, pm::xmp::ns::kCompanion, pm::xmp::ns::kCompanionPrefix, properties, out))
    return std::nullopt;
  return out;
}

std::optional<std::string> JWWriteChainStepsIntoXMP(const ChainStepList& steps, std::string_view packet) {
  return JWWriteChainIntoXMP(JWChainStepsToJSON(steps), packet);
}

std::string JWChainHash(std::string_view chainText) {
  return JWSHA256Hex(chainText);
}

} // namespace pm::decode
