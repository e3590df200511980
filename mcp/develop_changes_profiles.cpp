// SPDX-License-Identifier: GPL-3.0-or-later
// The change-set parser's first stage: bypassed sections and the Color Grading eye, the profile
// popup (ICC profile or look), the camera profile, the decoder, the output colour space and the
// node colour space and gamma. Several are checked against the photo file itself.
#include "mcp/develop_changes.h"

#include "decode/raw_engine.h"
#include "foundation/filetypes.h"
#include "mcp/develop_tables.h"
#include "raw/camera_profile_catalog.h"

#include <cmath>
#include <cstdint>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;
using Kind = JsonValue::Kind;

// Only A to Z are changed, without regard to the locale, so the result is the same on every
// system.
std::string lowerProfileText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Puts the caller's own word in quotes within a refusal, which makes an empty or blank-padded
// value visible.
std::string quotedProfileText(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Hands the text to the parse's refusal and returns false, so the caller can return the call
// itself.
bool refuseProfileField(DevelopFieldParser& p, std::string text) {
  p.refusal = std::move(text);
  return false;
}

// A stored text: null when empty.
JsonValue storedTextOrNull(const std::string& text) {
  return text.empty() ? JsonValue::null() : JsonValue::makeString(text);
}

// Gathers the sections to close and to open in two masks first and applies them together at the
// end, so one change text covers the whole object. Sections that are not named keep their stored
// state.
bool parseBypass(DevelopFieldParser& p, const JsonValue& value) {
  if (value.kind != Kind::Object) return refuseProfileField(p, "bypass: an object {section: true = bypassed}");
  int64_t toSet = 0, toClear = 0;
  for (const vxjson::JsonMember& m : value.members) {
    if (m.value.kind != Kind::Bool) return refuseProfileField(p, "bypass." + m.key + ": true or false");
    // Color Grading has no bit here: its eye is cr.wheels, the key that color_wheels.enabled also
    // writes. The sense is reversed, as bypassed true stores 0.
    if (lowerProfileText(m.key) == "colorgrading") {
      const double old = numberOr(p.develop, "cr.wheels", 1);
      const double now = m.value.boolean ? 0 : 1;
      if (old != now) {
        p.changeSet.set("cr.wheels", JsonValue::makeNumber(now));
        p.changeTexts.push_back(std::string("Color Grading eye ") + (m.value.boolean ? "closed" : "open"));
      }
      continue;
    }
    // A bit of 0 means the name is unknown. It has to be refused, because setting no bit would
    // look like a change that worked.
    const int32_t bit = sectionBypassBit(m.key);
    if (bit == 0)
      return refuseProfileField(p, "bypass: no section " + quotedProfileText(m.key) +
                               " (basic toneCurve detail film look output effects colorGrading masks colorMixer "
                               "lens calibration, or a panel section's id: describe_develop section=sections)");
    (m.value.boolean ? toSet : toClear) |= bit;
  }
  // A negative or non-numeric value reads as no bits, a fraction is cut off, and a huge one is
  // clamped before the cast, which would be undefined for a double beyond int64_t.
  const double stored = numberOr(p.develop, "cr.bypass", 0);
  // A sidecar may hold any number here: keep within what a set of section bits can be.
  const int64_t old = stored > 0 ? int64_t(std::min(stored, 1048575.0)) : 0;
  // Setting comes before clearing, so a bit named in both masks ends up cleared. With 5 stored, 2
  // to set and 4 to clear, 5 | 2 is 7, and 7 without 4 is 3.
  const int64_t now = (old | toSet) & ~toClear;
  if (old == now) return true;
  p.changeSet.set("cr.bypass", JsonValue::makeNumber(double(now)));
  p.changeTexts.push_back("bypass " + std::to_string(old) + " → " + std::to_string(now));
  return true;
}

// An unset optional means that no profile was found, while a set but empty one means the default.
// An empty name therefore skips the search and can't be refused.
bool parseIccProfile(DevelopFieldParser& p) {
  const std::string name = memberText(p.args, "icc_profile").value_or("");
  std::optional<std::string> file;
  if (name.empty()) file = "";
  for (const auto& [display, path] : pm::editor::mcp::iccNames())
    if (!file && display == name) file = path;
  if (!file) return refuseProfileField(p, "icc_profile: no profile " + quotedProfileText(name) + " (describe_develop section=icc)");
  // Both keys must agree before the call counts as no change. If the profile matches but a look is
  // stored, the look still has to be removed.
  if (stringOr(p.develop, "cr.icc") == *file && stringOr(p.develop, "cr.look").empty()) return true;
  // Profile and look exclude each other, so setting one nulls the other. parseLook does the same
  // the other way round.
  p.changeSet.set("cr.look", JsonValue::null());
  p.changeSet.set("cr.icc", storedTextOrNull(*file));
  p.changeTexts.push_back("Profile → " + (file->empty() ? std::string("sRGB (default)") : name));
  return true;
}

// Accepts an id or a display name, letter case included, and stores the id. The first matching row
// wins.
bool parseLook(DevelopFieldParser& p) {
  const std::string text = memberText(p.args, "look").value_or("");
  std::optional<std::string> id;
  if (text.empty()) id = "";
  std::string ids;
  for (const auto& [display, lookId] : pm::editor::mcp::lookList()) {
    if (!id && (text == lookId || text == display)) id = lookId;
    // The loop runs on after a match to collect the ids, which the refusal lists when nothing
    // matched.
    ids += (ids.empty() ? "" : ", ") + lookId;
  }
  if (!id) return refuseProfileField(p, "look: no look " + quotedProfileText(text) + " (" + ids + ")");
  if (stringOr(p.develop, "cr.look") == *id && stringOr(p.develop, "cr.icc").empty()) return true;
  p.changeSet.set("cr.icc", JsonValue::null());
  p.changeSet.set("cr.look", storedTextOrNull(*id));
  p.changeTexts.push_back("Look → " + (id->empty() ? std::string("none") : *id));
  return true;
}

// Both arguments pass the photo check first, so a photo that can't take camera profiles is refused
// even when only camera_look is given. An empty camera_look is accepted and serves to clear a
// stored one.
bool parseCameraProfile(DevelopFieldParser& p, const std::string& path) {
  const std::optional<std::string> profile = memberText(p.args, "camera_profile");
  const std::string look = memberText(p.args, "camera_look").value_or("");
  if (std::string problem = checkCameraProfile(path, profile.value_or("")); !problem.empty())
    return refuseProfileField(p, std::move(problem));
  if (!look.empty())
    return refuseProfileField(p, "camera_look: Adobe Looks are not available in Plovermark for Linux (no Adobe profile "
                         "folders are read)");
  const std::string text = profile.value_or("");
  // A changed profile also nulls the stored look, so the branch below is needed just for a call
  // that clears the look while the profile stays the same.
  if (p.args.has("camera_profile") && text != stringOr(p.develop, "cr.profile")) {
    p.changeSet.set("cr.profile", storedTextOrNull(text));
    p.changeSet.set("cr.profileLook", JsonValue::null());
    p.changeTexts.push_back("Camera Profile → " + (text.empty() ? std::string("the photo's default") : text));
  } else if (p.args.has("camera_look") && !stringOr(p.develop, "cr.profileLook").empty()) {
    p.changeSet.set("cr.profileLook", JsonValue::null());
    p.changeTexts.push_back("Camera Look → none");
  }
  return true;
}

// The word "default" and an empty text both become the empty value, which is stored as an absent
// key.
bool parseSource(DevelopFieldParser& p) {
  std::string value = lowerProfileText(memberText(p.args, "source").value_or("default"));
  if (value == "default") value.clear();
  // Must come before the general test below, which would refuse the word too, but without saying
  // why it doesn't apply here.
  if (value == "apple")
    return refuseProfileField(p, "source: apple is the Mac's decoder — Plovermark for Linux has default | classic | fennic");
  if (!value.empty() && value != "classic" && value != "fennic")
    return refuseProfileField(p, "source: default | classic | fennic | apple");
  if (lowerProfileText(stringOr(p.develop, "cr.source")) == value) return true;
  p.changeSet.set("cr.source", storedTextOrNull(value));
  p.changeTexts.push_back("Source → " + (value.empty() ? std::string("default") : value));
  return true;
}

bool parseColorSpace(DevelopFieldParser& p, const std::string& path) {
  // The colour space must fit the decoder this same call selects, so a source already in the
  // change set goes before the stored one. has() is asked rather than the text, since a source
  // reset to default is there as null and must still win.
  const std::string source =
      p.changeSet.has("cr.source") ? stringOr(p.changeSet, "cr.source") : stringOr(p.develop, "cr.source");
  const std::string value = memberText(p.args, "color_space").value_or("standard");
  std::string id;
  if (std::string problem = checkColorSpace(path, value, source, id); !problem.empty())
    return refuseProfileField(p, std::move(problem));
  if (lowerProfileText(stringOr(p.develop, "cr.colorSpace")) == id) return true;
  p.changeSet.set("cr.colorSpace", storedTextOrNull(id));
  p.changeTexts.push_back("Color space → " + (id.empty() ? std::string("standard") : id));
  return true;
}

} // namespace

// The id is tested as it was given, before "working" and "linear" turn into the empty value, so
// those two words must pass the test as well. An empty id skips the test and resets the key.
bool DevelopFieldParser::parseSpaceId(std::string_view argument, std::string_view key,
                                      bool (*known)(std::string_view), std::string_view kindWord,
                                      std::string_view label) {
  if (!args.has(argument)) return true;
  const std::string id = memberText(args, argument).value_or("");
  if (!id.empty() && !known(id))
    return refuseProfileField(*this, std::string(argument) + ": no " + std::string(kindWord) + " " + quotedProfileText(id) +
                                 " (describe_develop section=color_spaces)");
  const std::string stored = id == "working" || id == "linear" ? std::string() : id;
  // Compares the stored form, so "working" on a develop without the key counts as no change.
  if (stringOr(develop, key) == stored) return true;
  changeSet.set(key, storedTextOrNull(stored));
  changeTexts.push_back(std::string(label) + " → " + (stored.empty() ? std::string("default") : stored));
  return true;
}

// The order decides the answer: the file type is tested before the profile, so even an empty
// profile is refused for a photo that is not a full RAW. The fixed words come next, and the
// catalogue is asked last.
std::string checkCameraProfile(const std::string& path, const std::string& profile) {
  if (!pm::filetypes::isRawFile(path) || pm::filetypes::isPreviewOnlyRaw(path))
    return "camera_profile / camera_look: DCP camera profiles are a RAW's";
  if (profile.empty() || profile == "classic") return {};
  if (profile == "embedded")
    return pm::raw::CameraProfileCatalog::hasEmbeddedProfile(path)
               ? std::string()
               : "camera_profile: this file has no embedded profile (a DNG's)";
  if (!pm::raw::CameraProfileCatalog::resolveProfile(profile, "", path).empty()) return {};
  return "camera_profile: " + quotedProfileText(profile) +
         " is not one of this photo's (describe_develop section=camera_profiles path=…)";
}

// Finds the table row first and then checks it against the photo. Row 0 is the standard one and -1
// means not found, which is why the loop starts at 1 and stops once row is no longer negative.
std::string checkColorSpace(const std::string& path, const std::string& value, const std::string& source,
                            std::string& storedId) {
  std::string wanted = lowerProfileText(value);
  if (wanted == "standard") wanted.clear();
  int32_t row = wanted.empty() ? 0 : -1;
  for (int32_t i = 1; row < 0 && i < kDevelopColorSpaceCount; ++i)
    if (developColorSpaceAt(i).id == wanted) row = i;
  if (row < 0) return "color_space: standard | p3 | hdr | pq | hlg | p3-assign | adobergb-assign";
  const DevelopColorSpace& space = developColorSpaceAt(row);
  // Filled before the checks on the photo, so it may hold an id even when a refusal follows.
  // Callers use it only after an empty result.
  storedId = std::string(space.id);
  // The standard row suits any photo, and a file that is not a RAW takes every row, as the two
  // limits below concern RAW files alone.
  if (row == 0 || !pm::filetypes::isRawFile(path)) return {};
  if (space.assignKind != 0)
    return "color_space " + wanted +
           ": An assign re-reads a file's codes (as Quendry's Assign Profile): a camera raw has none — choose P3 "
           "or HDR";
  // Asks which engine the photo would really get with this source, so an empty source is checked
  // as well and not just an explicit one.
  if (pm::decode::engineChoiceFor(path, source).engine == 2)
    return "color_space " + wanted + ": Fennic folds the camera's colours into Rec.709 — " +
           std::string(space.shortName) + " needs Classic (source: classic)";
  return {};
}

// Runs the readers in a fixed order and stops at the first refusal. Members written by earlier
// readers then remain in the change set, so the caller must drop it when this returns false.
bool parseProfileFields(const JsonValue& args, const JsonValue& develop, const std::string& path,
                        JsonValue& changeSet, std::vector<std::string>& changeTexts, std::string& refusal) {
  // An existing object is kept with its members, and anything else is replaced, because the
  // readers call set on it.
  if (changeSet.kind != Kind::Object) changeSet = JsonValue::object();
  if (args.kind != Kind::Object) return true;
  DevelopFieldParser p{args, refusal, develop, changeSet, changeTexts};
  if (const JsonValue* v = args.find("bypass"); v && v->kind != Kind::Null && !parseBypass(p, *v)) return false;
  const bool icc = args.has("icc_profile"), look = args.has("look");
  // Both would write cr.icc and cr.look, and the later one would undo the earlier, so the pair is
  // refused before either is read.
  if (icc && look) return refuseProfileField(p, "icc_profile and look are one popup (BASIC ▸ Profile): give one");
  if (icc && !parseIccProfile(p)) return false;
  if (look && !parseLook(p)) return false;
  if ((args.has("camera_profile") || args.has("camera_look")) && !parseCameraProfile(p, path)) return false;
  // Has to run before color_space, which reads the newly chosen source from the change set.
  if (args.has("source") && !parseSource(p)) return false;
  if (args.has("color_space") && !parseColorSpace(p, path)) return false;
  if (!p.parseSpaceId("node_color_space", "cr.nodeColorSpace", pm::editor::mcp::isNodeColorSpace, "colour space",
                      "Working"))
    return false;
  if (!p.parseSpaceId("node_gamma", "cr.nodeGamma", pm::editor::mcp::isNodeGamma, "gamma", "Gamma")) return false;
  return parseOfxField(p);
}

} // namespace pm::mcp
