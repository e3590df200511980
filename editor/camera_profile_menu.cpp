// SPDX-License-Identifier: GPL-3.0-or-later
// The camera profile and look menu of the editor's profile button, the import of DCP files, the
// profile button's title, and the effective profile a photo develops with.
#include "editor/camera_profile_menu.h"

#include "cache/develop_state.h"
#include "develop/delivery.h"
#include "editor/camera_profile_data.h"
#include "editor/camera_profile_hooks.h"
#include "editor/develop_map.h"
#include "editor/editor_controller.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "raw/camera_profile_catalog.h"
#include "raw/icc_profile_list.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace pm::editor {

namespace {

using Catalog = pm::raw::CameraProfileCatalog;

constexpr const char* kFlatTitle = "Vorsk Flat";
constexpr const char* kDefaultLookTitle = "sRGB (default)";

std::string tr(const char* english) {
  return pm::l10n::tr(std::string(english));
}

// The catalogue's default profile for a photo (the per-photo switch is always on here).
std::string defaultProfile(const std::string& path) {
  return Catalog::profilesForFile(path);
}

PMMenuItem separatorItem() {
  PMMenuItem item;
  item.separator = true;
  return item;
}

} // namespace

std::optional<std::string> resolvedCameraProfile(const std::string& path, const std::string& profile,
                                                 const std::string& look) {
  // Two steps: the stored values first become the effective pair, then the catalogue turns that
  // pair into a path. A missing pair and an empty resolution both come back as nullopt, so a
  // caller has one case to test.
  const auto pair = effectiveCameraProfile(path, profile, look);
  if (!pair) return std::nullopt;
  std::string resolved = Catalog::resolveProfile(pair->first, pair->second, path);
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

ns::Dict withEffectiveCameraProfile(const std::string& path, const ns::Dict& develop) {
  const auto pair = effectiveCameraProfile(path, stringValue(develop, "cr.profile"),
                                           stringValue(develop, "cr.profileLook"));
  if (!pair) return develop;
  ns::Dict out = develop;
  out.set("cr.profile", ns::Any(pair->first));
  if (!pair->second.empty()) out.set("cr.profileLook", ns::Any(pair->second));
  return out;
}

std::string currentLookTitle(const ns::Dict& develop, bool& isDefault) {
  const std::string look = stringValue(develop, "cr.look");
  // A built-in look is tried before the ICC path. The menu's own choices set one of "cr.look" and
  // "cr.icc" and erase the other, so this order only matters for settings that carry both.
  if (const std::optional<std::string> name = pm::cache::lookDisplayName(look)) {
    isDefault = false;
    return *name;
  }
  const std::string icc = stringValue(develop, "cr.icc");
  if (!icc.empty())
    if (const std::optional<std::string> name = pm::model::iccProfileNameForPath(icc);
        name && !name->empty()) {
      isDefault = false;
      return *name;
    }
  isDefault = true;
  return kDefaultLookTitle;
}

PMMenuItem addProfileMenuItem(std::map<std::string, std::string>& table, const PMEditorFileHost& host,
                              const std::string& title, const std::string& value, bool checked) {
  // The table grows by one with each item, so ids run "dcp:0", "dcp:1" and stay unique as long as
  // nothing is erased from it. The profile value is kept out of the id, so a profile whose title
  // is "import" cannot be taken for the import command.
  const std::string id = "dcp:" + std::to_string(table.size());
  table[id] = value;
  return host.makeMenuItem(title, checked, id);
}

namespace detail {

void Controller::editorProfileMenuAt(NUIPoint point) {
  if (path.empty() || !canEdit()) return;
  // A copy, so the checks made after the menu closes name the same photo as the items that were
  // built for it.
  const std::string photo = path;
  const std::string profile = stringValue(develop, "cr.profile");
  const std::string profileLook = stringValue(develop, "cr.profileLook");
  std::vector<PMMenuItem> items;
  std::map<std::string, std::string> profiles, iccPaths;

  if (isDevelopableRaw(photo)) {
    const std::string fallback = defaultProfile(photo);
    // The value whose item gets the tick. A stored profile look leaves it empty, and no profile
    // item is ticked. With nothing stored it is the catalogue's default, otherwise the stored
    // profile.
    const std::string current = !profileLook.empty()                     ? std::string()
                                : profile.empty() && profileLook.empty() ? fallback
                                                                         : profile;
    // Ticked when the photo has no profile look and either "classic" is stored or nothing is
    // stored and the catalogue has no default. With a default present, `current` holds that
    // default and the tick goes elsewhere.
    items.push_back(addProfileMenuItem(profiles, *this, kFlatTitle, "classic",
                                       profileLook.empty() && (current.empty() || current == "classic")));
    const std::string camera = Catalog::cameraKeyForFile(photo);
    if (!camera.empty()) {
      std::map<std::string, std::vector<PMMenuItem>> groups; // ordered by the group's name, bytewise
      for (const pm::raw::CameraProfileEntry& entry : Catalog::profilesForCamera(camera)) {
        if (entry.kind != "imported") continue;
        const std::string title = entry.name.empty() ? pm::path::stem(entry.path) : entry.name;
        // The catalogue's default is a path where a choice is a name: either marks the item.
        const bool checked = !current.empty() && (title == current || entry.path == current);
        // The title is both the label and the stored value, so the develop settings keep a
        // profile's name and not its path. The name is turned into a file later, through
        // Catalog::resolveProfile.
        groups[entry.vendor].push_back(addProfileMenuItem(profiles, *this, title, title, checked));
      }
      for (auto& [group, children] : groups) {
        PMMenuItem item;
        item.title = group;
        // All group headings share this id. It stands for no choice, and the handling below
        // returns on it.
        item.id = "vendor";
        // A heading is ticked when one of its children is, so the current profile can be found
        // without opening each group. This has to run before the children are moved out.
        for (const PMMenuItem& child : children) item.checked = item.checked || child.checked;
        item.children = std::move(children);
        items.push_back(std::move(item));
      }
    }
    if (Catalog::hasEmbeddedProfile(photo)) {
      items.push_back(addProfileMenuItem(profiles, *this, "Embedded", "embedded", current == "embedded"));
    } else {
      // The item stays in the menu, disabled, with a title that tells a DNG without a profile from
      // a file type that cannot carry one.
      PMMenuItem item;
      item.title = pm::path::lowercaseExtension(photo) == "dng" ? tr("Embedded — not in this file")
                                                                : tr("Embedded — DNG only");
      item.enabled = false;
      items.push_back(std::move(item));
    }
    items.push_back(makeMenuItem(tr("Import Camera Profile…"), false, "import"));
    items.push_back(separatorItem());
  }

  bool isDefault = true;
  const std::string lookTitle = currentLookTitle(develop, isDefault);
  // The bare "icc:" is the default's id. Numbered ICC ids start at "icc:1", so this one is never
  // in `iccPaths`; its lookup gives an empty path, which clears both look keys.
  items.push_back(makeMenuItem(kDefaultLookTitle, isDefault, "icc:"));
  items.push_back(separatorItem());
  for (const auto& [id, name] : pm::cache::builtInLooks())
    items.push_back(makeMenuItem(name, !isDefault && lookTitle == name, "look:" + id));
  bool first = true;
  for (const pm::model::IccProfileEntry& icc : pm::model::availableIccProfiles()) {
    if (icc.path.empty()) continue;
    // Added only once a profile with a path turns up, so an empty ICC list leaves no separator at
    // the end of the menu.
    if (first) items.push_back(separatorItem());
    first = false;
    const std::string id = "icc:" + std::to_string(iccPaths.size() + 1);
    iccPaths[id] = icc.path;
    items.push_back(makeMenuItem(icc.name, !isDefault && lookTitle == icc.name, id));
  }

  const std::string chosen = runMenu_at(items, point);
  if (chosen.empty() || chosen == "vendor") return;
  if (chosen == "import") {
    importCameraProfile();
    return;
  }
  // Profile items are recognised by their presence in the table. The look and ICC items below are
  // told apart by the prefix of their id.
  if (auto it = profiles.find(chosen); it != profiles.end()) {
    const std::string value = it->second;
    // A profile file that cannot be used is said now; the develop renders without it.
    if (const std::string dcp = Catalog::resolveProfile(value, "", photo);
        !dcp.empty() && pm::path::lowercaseExtension(dcp) == "dcp") {
      // Only a choice that resolves to a .dcp file is tested, so an embedded profile read from a
      // DNG is not. The message does not cancel the choice: the value is still written below.
      if (const std::string refusal = JWCameraProfileRefusal(dcp); !refusal.empty()) {
        pm::log::write("app", "CAMERA PROFILE: " + pm::path::lastComponent(dcp) + " not used: " + refusal);
        showMessage(pm::l10n::format("The camera profile %s cannot be used: %s",
                                     pm::path::lastComponent(dcp).c_str(), refusal.c_str()));
      }
    }
    // Choosing the flat rendering only needs a stored choice when the camera has a default.
    const bool storeClassic = value != "classic" || !defaultProfile(photo).empty();
    writeUndoName_change(tr("Camera Profile"), [value, storeClassic](ns::Dict& d) {
      if (storeClassic)
        d.set("cr.profile", ns::Any(value));
      else
        d.erase("cr.profile");
      // A profile picked here replaces the whole pair. A look left behind would still take part in
      // the effective profile and would keep every profile item unticked the next time the menu
      // opens.
      d.erase("cr.profileLook");
    });
    return;
  }
  if (chosen.starts_with("look:")) {
    const std::string look = chosen.substr(5);
    // The look and the ICC profile exclude each other, so setting one erases the other within the
    // same change. The ICC branch below does the reverse.
    writeUndoName_change(tr("Profile"), [look](ns::Dict& d) {
      d.set("cr.look", ns::Any(look));
      d.erase("cr.icc");
    });
    return;
  }
  if (chosen.starts_with("icc:")) {
    const auto it = iccPaths.find(chosen);
    const std::string icc = it == iccPaths.end() ? std::string() : it->second;
    if (!icc.empty()) {
      // As with camera profiles, a refusal is logged and shown but the path is still stored. The
      // default entry has an empty path and skips the test.
      if (const std::string refusal = pm::develop::JWAssignedProfileRefusal(icc); !refusal.empty()) {
        pm::log::write("app", "ICC PROFILE: " + pm::path::lastComponent(icc) + " not used: " + refusal);
        showMessage(pm::l10n::format("The ICC profile %s cannot be used: %s",
                                     pm::path::lastComponent(icc).c_str(), refusal.c_str()));
      }
    }
    writeUndoName_change(tr("Profile"), [icc](ns::Dict& d) {
      d.erase("cr.look");
      if (icc.empty())
        d.erase("cr.icc");
      else
        d.set("cr.icc", ns::Any(icc));
    });
  }
}

void Controller::importCameraProfile() {
  const std::vector<std::string> chosen = pm::ui::chooseFilesToOpen(
      tr("Import Camera Profile"), {{tr("DNG Camera Profiles (*.dcp)"), "*.dcp"}}, false);
  if (chosen.empty()) return;
  const std::string folder = importedProfilesFolder();
  std::error_code ignored; // a folder that cannot be made shows in the import's own error
  std::filesystem::create_directories(folder, ignored);
  const std::string file = chosen.front();
  const std::string fileName = pm::path::lastComponent(file);
  // The name of the folder the file lies in goes along as the last argument: for
  // /profiles/Film/Soft.dcp that is "Film". The group actually used comes back in the result and
  // is what the log line names.
  const pm::raw::ProfileImportResult result =
      Catalog::importProfile(file, folder, pm::path::lastComponent(pm::path::parent(file)));
  if (!result.imported) {
    pm::log::write("app", "CAMERA PROFILE: " + fileName + " not imported: " + result.error);
    showMessage(pm::l10n::format("%s is not a camera profile Plovermark can read.", fileName.c_str()));
    return;
  }
  // Must come before the resolve below, which could otherwise be answered from a lookup made
  // before the new file was there.
  Catalog::clearLookupCaches();
  pm::log::write("app", "CAMERA PROFILE: imported " + result.name + " → Imported ▸ " + result.group +
                            (result.alreadyPresent ? " (already there)" : ""));
  // The profile is applied only when a photo is open, its camera is known and the new name
  // resolves for it. Otherwise the import stands, the user is told, and the develop settings are
  // left alone.
  const bool fits = !path.empty() && !Catalog::cameraKeyForFile(path).empty() &&
                    !Catalog::resolveProfile(result.name, "", path).empty();
  if (!fits) {
    showMessage(tr("The profile was imported, but it is not a profile for this photo's camera."));
    return;
  }
  const std::string name = result.name;
  writeUndoName_change(tr("Camera Profile"), [name](ns::Dict& d) {
    d.set("cr.profile", ns::Any(name));
    d.erase("cr.profileLook");
  });
}

// Fills the button's title and its default mark. A file that is not a developable RAW has no
// camera profile, so its look title stands alone. For a RAW the effective profile is named, with
// the flat title when there is no pair or no display name.
void Controller::fillProfileSnapshot(PMEditorSnapshot& snapshot) {
  bool isDefault = true;
  const std::string lookTitle = currentLookTitle(develop, isDefault);
  if (!isDevelopableRaw(path)) {
    snapshot.profileName = lookTitle;
    snapshot.profileIsDefault = isDefault;
    return;
  }
  const std::string profile = stringValue(develop, "cr.profile");
  const std::string profileLook = stringValue(develop, "cr.profileLook");
  std::string name;
  if (const auto pair = effectiveCameraProfile(path, profile, profileLook))
    name = Catalog::profileDisplayName(pair->first, pair->second);
  if (name.empty()) name = kFlatTitle;
  // A look other than the default is appended: the flat profile with a look called "Mono" reads
  // "Vorsk Flat · Mono".
  snapshot.profileName = isDefault ? name : name + " · " + lookTitle;
  // This tests what is stored, not what is in effect. A photo that develops with the catalogue's
  // default profile shows that profile's name and still counts as default.
  snapshot.profileIsDefault = isDefault && profile.empty() && profileLook.empty();
}

ns::Dict Controller::developForRender() {
  // The hovered preset wins over the amount preview. Either one stands in for the host's develop
  // as a whole, which is why the effective profile is put into it separately below.
  const std::optional<ns::Dict>& preview = presetHoverDevelop ? presetHoverDevelop : presetAmountDevelop;
  if (!preview) return withEffectiveCameraProfile(path, PMEditorFileHost::developForRender());
  ns::Dict out = withEffectiveCameraProfile(path, *preview);
  if (cropMode) { // the crop tool shows the whole frame
    // The crop edges are fractions of the frame, so 0, 0, 1, 1 undoes any crop the previewed
    // preset brings.
    out.set("cr.cropL", ns::Any(int64_t(0)));
    out.set("cr.cropT", ns::Any(int64_t(0)));
    out.set("cr.cropR", ns::Any(int64_t(1)));
    out.set("cr.cropB", ns::Any(int64_t(1)));
  }
  return out;
}

} // namespace detail
} // namespace pm::editor
