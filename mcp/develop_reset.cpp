// SPDX-License-Identifier: GPL-3.0-or-later
// reset_develop: the whole develop back at rest (the editor controller's batch reset, one browser
// undo step) or one section (a change set per photo through the develop write).
#include "browser/controllers/grid_file_commands.h"
#include "editor/develop_batches.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/editor_panel_table.h"
#include "editor/mcp_develop_read.h"
#include "editor/mcp_develop_write.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/path.h"
#include "mcp/develop_changes.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"
#include "mcp/registry.h"
#include "win/shell/l10n.h"
#include "xmp/develop_slots.h"
#include "xmp/sidecar_manager.h"

#include <array>
#include <cmath>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;

constexpr std::array<std::string_view, 7> kNamedResetSections = {"tonecurve", "lens", "basic",     "decoding",
                                                                 "color",     "crop", "straighten"};

// The slots a panel section's reset writes, and whether the section is accepted by itself.
bool resetDevelopSectionSlots(const std::string& lowered, std::vector<int32_t>& slots) {
  for (const pm::editor::EditorPanelRow& row : pm::editor::editorPanelSections({})) {
    if (row.kind != pm::editor::EditorPanelRow::kHeader || pm::text::asciiLowercase(row.id) != lowered) continue;
    return pm::editor::editorSectionSlots(row.id, {}, slots);
  }
  return false;
}

JsonValue sectionChangeSet(const JsonValue& develop, const std::vector<int32_t>& slots,
                           const std::string& lowered) {
  JsonValue changes = JsonValue::object();
  if (!slots.empty()) {
    const auto& rows = pm::editor::developSlots();
    const std::vector<double> current = currentSlots(develop);
    std::vector<double> reset = current;
    for (int32_t s : slots)
      if (s >= 0 && size_t(s) < reset.size()) reset[size_t(s)] = rows[size_t(s)].defaultValue;
    bool differs = false;
    for (size_t i = 0; i < reset.size(); ++i)
      differs = differs || std::isnan(reset[i]) || std::isnan(current[i]) || reset[i] != current[i];
    if (differs) writeNumberArray(changes, develop, "cr.adj.", reset);
  }
  const auto remove = [&](std::initializer_list<const char*> keys) {
    for (const char* k : keys) changes.set(k, JsonValue::null());
  };
  if (lowered == "tonecurve") {
    for (const vxjson::JsonMember& m : develop.members)
      for (const auto& [name, prefix] : developCurveRows())
        if (m.key.rfind(prefix, 0) == 0) changes.set(m.key, JsonValue::null());
    remove({"cr.tcABLink", "cr.negative"});
  } else if (lowered == "lens") {
    remove({"cr.lensOn", "cr.lensName", "cr.lensAuto"});
  } else if (lowered == "basic") {
    remove({"cr.profile", "cr.profileLook", "cr.look", "cr.icc"});
  } else if (lowered == "decoding") {
    remove({"cr.source", "cr.colorSpace"});
  } else if (lowered == "color") {
    remove({"cr.nodeColorSpace", "cr.nodeGamma"});
  } else if (lowered == "crop") {
    changes.set("cr.cropL", JsonValue::fromNumber(0));
    changes.set("cr.cropT", JsonValue::fromNumber(0));
    changes.set("cr.cropR", JsonValue::fromNumber(1));
    changes.set("cr.cropB", JsonValue::fromNumber(1));
  } else if (lowered == "straighten") {
    changes.set("cr.straighten", JsonValue::fromNumber(0));
  }
  return changes;
}

ToolResult resetAll(const PathList& photos) {
  std::vector<std::string> failures, listed;
  for (const std::string& path : photos.paths) {
    const std::string name = pm::path::lastComponent(path);
    std::string reason;
    if (!pm::editor::canOpen(path, &reason))
      failures.push_back(name + ": " + reason);
    else if (pm::browser::isOpenInEditor(path))
      failures.push_back(name +
                         ": open in the RAW editor — its ↺ buttons reset there (or editor action=cancel)");
    else if (const std::string refusal = pm::xmp::sharedReadOnlyRefusal(path); !refusal.empty())
      failures.push_back(name + ": " + refusal);
    else
      listed.push_back(path);
  }
  // The batch answers how many it wrote; a write that failed inside it is only logged there, so
  // the shortfall is reported as such instead of every listed photo counting as reset.
  const int written = listed.empty() ? 0 : pm::editor::detail::resetDevelopOf(listed);
  const size_t n = written > 0 ? size_t(written) : 0;
  const std::vector<std::string> reset = n > 0 ? listed : std::vector<std::string>();
  log("reset_develop on " + std::to_string(n) + ": " + namesList(reset, 6));
  std::string text = "Reset the develop of " + std::to_string(n) + " photo" + plural(n);
  if (n == 0)
    text += ".";
  else
    text += " (" + namesList(reset, 6) +
            "): neutral slots, linear curves, no LUT / look / layers. Undo: Edit ▸ Undo «" +
            pm::l10n::tr(std::string("Reset Transformations")) + "».";
  if (n > 0 && n < listed.size())
    text += " Not reset: " + std::to_string(listed.size() - n) +
            " of them (a sidecar write failed; the log names it).";
  for (const std::string& f : failures) text += " Not reset: " + withFullStop(f);
  ToolResult r = textResult(text);
  r.isError = n == 0;
  return prependText(selectionNoteIfUsed(photos), std::move(r));
}

} // namespace

ToolResult resetDevelop(const Args& args) {
  const std::string section = args.getString("section", "all");
  const PathList photos = resolvePhotoPaths(args, false);
  if (!photos.problem.empty()) return errorResult("reset_develop: " + photos.problem);
  const std::string lowered = pm::text::asciiLowercase(section);
  if (lowered == "all") return resetAll(photos);
  std::vector<int32_t> slots;
  const bool accepted = resetDevelopSectionSlots(lowered, slots);
  bool named = false;
  for (std::string_view s : kNamedResetSections) named = named || s == lowered;
  if (!accepted && !named)
    return errorResult(
        "reset_develop: no section \"" + section +
        "\" (all, toneCurve, lens, basic, decoding, color, crop, straighten, or a panel section's id: "
        "describe_develop section=sections)");
  const std::string undoName = "Reset " + section;
  std::vector<std::string> failures, reset;
  for (const std::string& path : photos.paths) {
    std::string reason;
    const std::optional<JsonValue> develop = pm::editor::mcp::readDevelop(path, reason);
    if (!develop) {
      failures.push_back(fileName(path) + ": " + reason);
      continue;
    }
    const JsonValue changes = sectionChangeSet(*develop, slots, lowered);
    if (!pm::editor::mcp::writeDevelop({path}, changes, undoName, failures).empty()) reset.push_back(path);
  }
  const size_t n = reset.size();
  if (n > 0) log("reset_develop " + section + " on " + std::to_string(n) + ": " + namesList(reset, 6));
  std::string text = "reset_develop " + section + ": " + std::to_string(n) + " photo" + plural(n) +
                     " (one write and one undo step «" + undoName +
                     "» each; a photo already so is not written).";
  for (const std::string& f : failures) text += " Not reset: " + withFullStop(f);
  ToolResult r = textResult(text);
  r.isError = n == 0;
  return prependText(selectionNoteIfUsed(photos), std::move(r));
}

} // namespace pm::mcp
