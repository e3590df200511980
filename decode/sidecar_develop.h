// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a photo's develop and its chain between sidecar packet text and the renderer's forms:
// the develop map (ns::Dict of "cr." keys) read from and written into a packet, and the chain
// text (decode/chain_document.h) kept in the companion namespace as Chain, with ChainHash (the
// SHA-256 of the chain text) and ChainVersion ("2" when the chain has graph features).
//
// The sidecar file itself is read and written elsewhere. Pure functions; any thread.
#pragma once

#include "decode/chain_step.h"
#include "decode/develop_xmp_writer.h"
#include "foundation/compat/ns_any.h"

#include <optional>
#include <string>
#include <string_view>

namespace pm::decode {

// The develop map of a packet: the defaults and what the packet holds (numbers as doubles, texts
// as strings). The report, when given, becomes {"fields": integer, "iccName", "colorSpace"};
// "fields" 0 says the packet held no develop.
// asShot is the photo's own white, through which a white balance in kelvin is read.
ns::Dict JWDevelopSettingsFromSidecar(std::string_view packet, ns::Dict* report = nullptr,
                                      const JWAsShotWhite& asShot = {});
// The same from a scan already made of the packet (pm::xmp::scanXmpText).
ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, ns::Dict* report = nullptr,
                                      const JWAsShotWhite& asShot = {});

// The packet with the develop map and the ICC profile name written into it; none when the packet
// cannot be edited (the caller keeps its text).
std::optional<std::string> JWWriteDevelopIntoXMPText(std::string_view packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo = {});
std::optional<std::string> JWWriteDevelopIntoXMPText(const pm::xmp::XmpScan& packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo = {});

// The chain text the packet holds (unescaped, CDATA literally); none for an empty packet or one
// without a chain.
std::optional<std::string> JWChainFromXMP(std::string_view packet);
std::optional<std::string> JWChainFromXMP(const pm::xmp::XmpScan& packet);

// "2" when the chain text reads as steps one of which is a graph node or has inputs; else "1"
// (also for a text that is not a chain).
std::string JWChainVersionOf(std::string_view chainText);

// The packet with Chain (the text, "[]" for an empty one), ChainHash and ChainVersion set; none
// when the packet cannot be edited.
std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, std::string_view packet);
// The same onto a scan already made of the packet (one of every tag; another is scanned again).
std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, const pm::xmp::XmpScan& packet);
std::optional<std::string> JWWriteChainStepsIntoXMP(const ChainStepList& steps, std::string_view packet);

// SHA-256 of the chain text, as ChainHash holds it: an equal chain text gives an equal hash.
std::string JWChainHash(std::string_view chainText);

} // namespace pm::decode
