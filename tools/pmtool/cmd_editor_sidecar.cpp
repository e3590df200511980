// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool editor-sidecar read|set|paste|reset|history: a photo's develop in its sidecar as the
// editor reads and writes it, for scripted checks of the sidecar files.
#include "editor/develop_batches.h"
#include "editor/develop_sidecar.h"
#include "editor/history_versions.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"
#include "win/app/layer_services.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace cmd_editor_sidecar_detail {

constexpr const char* kEditorSidecarUsage =
    "read PHOTO | set PHOTO KEY=VALUE... (KEY= removes the key, an array's name or key its whole array) | "
    "paste SOURCE PHOTO... | reset PHOTO... | history PHOTO [record]: a photo's develop in its sidecar";

// The value of KEY=VALUE for a develop key: a text key takes the text, any other a finite
// number (the writer keeps it within its slot's range); none, with the refusal, otherwise.
std::optional<ns::Any> valueOf(const std::string& key, const std::string& text, std::string& refusal) {
  if (!pm::editor::isDevelopKey(key)) {
    refusal = "\"" + key + "\" is not a develop key";
    return std::nullopt;
  }
  if (pm::editor::isTextDevelopKey(key)) return ns::Any(text);
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end != 0) {
    refusal = key + " wants a number, not \"" + text + "\"";
    return std::nullopt;
  }
  if (!std::isfinite(number)) {
    refusal = key + " wants a finite number, not \"" + text + "\"";
    return std::nullopt;
  }
  return ns::Any(number);
}

// False after saying why, when the photo cannot be read (a missing photo is read through its
// sidecar when sidecarStandsIn and it has one).
bool readablePhoto(const std::string& photo, bool sidecarStandsIn) {
  const std::string why = pmtool::unreadablePhoto(photo, sidecarStandsIn);
  if (why.empty()) return true;
  std::fprintf(stderr, "pmtool: editor-sidecar: %s: %s\n", photo.c_str(), why.c_str());
  return false;
}

int editorSidecarCommand(const pmtool::Args& args) {
  if (args.size() < 2) return pmtool::usageError(kEditorSidecarUsage);
  const std::string& action = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // The metadata readers as the program has them: a RAW photo's white balance is written and
  // read through its as-shot white.
  pm::app::installLayerServices();
  if (action == "read" && rest.size() == 1) {
    if (!readablePhoto(rest[0], true)) return 1;
    return pmtool::printJson(pm::editor::developToJSON(
        pm::editor::developFromSidecar(pm::editor::readSidecarText(rest[0]), rest[0])));
  }
  if (action == "set" && rest.size() >= 2) {
    // Every pair is checked before anything is written.
    std::vector<std::pair<std::string, std::optional<ns::Any>>> edits; // none: the key is removed
    for (size_t i = 1; i < rest.size(); ++i) {
      const size_t eq = rest[i].find('=');
      if (eq == std::string::npos) return pmtool::usageError(kEditorSidecarUsage);
      const std::string key = rest[i].substr(0, eq);
      std::string refusal;
      if (eq + 1 == rest[i].size()) {
        // KEY= removes the key; for an indexed array ("cr.tc", "cr.tc." or any of its keys) the whole array.
        if (!pm::editor::isDevelopKey(key) && pm::editor::developArrayOf(key).empty())
          return pmtool::usageError("editor-sidecar set: \"" + key + "\" is not a develop key");
        edits.emplace_back(key, std::nullopt);
        continue;
      }
      std::optional<ns::Any> value = valueOf(key, rest[i].substr(eq + 1), refusal);
      if (!value) return pmtool::usageError("editor-sidecar set: " + refusal);
      edits.emplace_back(key, std::move(value));
    }
    // Read and written under the sidecar's lock, so a concurrent edit of the photo stays.
    const std::string error = pm::editor::updateDevelopInSidecar(rest[0], [&](const ns::Dict& current) {
      ns::Dict develop = current;
      for (const auto& [key, value] : edits) {
        if (value)
          develop.set(key, *value);
        else
          pm::editor::removeDevelopKey(develop, key);
      }
      return develop;
    });
    if (!error.empty()) {
      std::fprintf(stderr, "pmtool: editor-sidecar: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (action == "paste" && rest.size() >= 2) {
    // A source that is not a readable photo would paste the defaults over every photo's develop.
    if (const std::string refusal = pm::editor::developSourceRefusal(rest[0]); !refusal.empty()) {
      std::fprintf(stderr, "pmtool: editor-sidecar: paste: %s: %s; nothing was pasted\n", rest[0].c_str(),
                   refusal.c_str());
      return 1;
    }
    const ns::Dict source = pm::editor::developFromSidecar(pm::editor::readSidecarText(rest[0]));
    const std::vector<std::string> photos(rest.begin() + 1, rest.end());
    std::printf("%d\n", pm::editor::rewriteDevelopWithUndo(photos, source, "Paste Settings",
                                                           pm::editor::wholePasteTransform()));
    return 0;
  }
  if (action == "reset") {
    // Every photo is looked at before anything is written.
    for (const std::string& photo : rest)
      if (!readablePhoto(photo, false)) return 1;
    std::printf("%d\n", pm::editor::detail::resetDevelopOf(rest));
    return 0;
  }
  if (action == "history" && (rest.size() == 1 || (rest.size() == 2 && rest[1] == "record"))) {
    // The versions of a photo that is gone are still listed; a version is recorded only for a photo.
    if (const std::string why = pmtool::unreadablePhoto(rest[0]);
        !why.empty() && (rest.size() == 2 || pm::editor::detail::historyVersions(rest[0]).empty())) {
      std::fprintf(stderr, "pmtool: editor-sidecar: %s: %s\n", rest[0].c_str(), why.c_str());
      return 1;
    }
    if (rest.size() == 2) {
      const bool recorded = pm::editor::recordHistoryVersion(
          rest[0], pm::editor::developFromSidecar(pm::editor::readSidecarText(rest[0])));
      if (!recorded) {
        std::fprintf(stderr, "the version could not be written\n");
        return 1;
      }
    }
    for (const pm::editor::HistoryVersion& version : pm::editor::detail::historyVersions(rest[0]))
      std::printf("%s\t%s\n", version.label.c_str(), version.key.c_str());
    return 0;
  }
  return pmtool::usageError(kEditorSidecarUsage);
}

} // namespace cmd_editor_sidecar_detail

using cmd_editor_sidecar_detail::editorSidecarCommand;
using cmd_editor_sidecar_detail::kEditorSidecarUsage;

} // namespace

PMTOOL_COMMAND("editor-sidecar", kEditorSidecarUsage, editorSidecarCommand);
