// SPDX-License-Identifier: GPL-3.0-or-later
// The paste-special family table, the key rule, the merge and the family dialog.
#include "editor/paste_families.h"

#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "foundation/compat/ns_defaults.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

#include <cstdlib>

namespace pm::editor {

namespace {

// Sorts develop keys into families and merges two develops family by family. A family is known by
// its index in the table, and pasteFamilyOf, the choice vector and the dialog rows rely on that
// same order. A choice comes from the dialog, from the stored ids or from a list of ids, and
// mergePasteSpecial applies it. Plain keys move as a whole, while adjustment slots and the bypass
// set are merged separately because one key or number there can concern several families.
bool familyKeyStarts(std::string_view key, std::string_view prefix) {
  return key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

// Negative family numbers and indexes past the end count as not chosen, so a choice shorter than
// the table is accepted.
bool familyChosen(const FamilyChoice& choice, int family) {
  return family >= 0 && static_cast<size_t>(family) < choice.size() && choice[static_cast<size_t>(family)];
}

// Slots 12 to 15 are the sharpening detail.
int familyOfSlot(int64_t slot) {
  return slot >= 12 && slot <= 15 ? 1 : 0;
}

constexpr const char* kPasteFamiliesPref = "JWPasteSpecialFamilies";

} // namespace

const std::vector<PasteFamily>& pasteFamilies() {
  // The row order is fixed by the numbers pasteFamilyOf returns, and the ids are what the
  // preference stores. Some rows share a bypass bit: 0x8 belongs to both simulations and 0x10 to
  // LUT and OpenFX, so choosing either one of a pair takes the bit from the copied develop.
  static const std::vector<PasteFamily> table = {
      {"basic", "Basic controls (sliders, profile, color grading, HSL curves)", 0xEE1},
      {"detail", "Detail (sharpening)", 0x4},
      {"toneCurve", "Tone curve", 0x2},
      {"filmSimulation", "Film simulation", 0x8},
      {"printSimulation", "Print simulation", 0x8},
      {"lut", "LUT (file, domain, on/off)", 0x10},
      {"ofx", "OpenFX (plugin, parameters, on/off)", 0x10},
      {"straighten", "Straighten", 0},
      {"crop", "Crop", 0},
  };
  return table;
}

// The order of tests matters: "cr.adj.n" is caught before the rest of a "cr.adj." key is read as a
// slot number. "cr.adj.13" gives slot 13 and so family 1, "cr.adj.20" gives family 0. A
// transferable key that no test matches falls into family 0, which is where a newly added key
// lands.
int pasteFamilyOf(std::string_view key) {
  if (!isTransferableKey(key)) return kNeverPasted;
  if (key == "cr.bypass") return kNeverPasted;
  if (familyKeyStarts(key, "cr.adj.")) {
    if (key == "cr.adj.n") return kSlotCountKey;
    const std::string digits(key.substr(7));
    return familyOfSlot(std::atol(digits.c_str()));
  }
  if (familyKeyStarts(key, "cr.tc")) return 2;
  if (key == "cr.print") return 3;
  if (key == "cr.cmyk") return 4;
  if (familyKeyStarts(key, "cr.lut")) return 5;
  if (familyKeyStarts(key, "cr.ofx")) return 6;
  if (key == "cr.straighten") return 7;
  if (key == "cr.cropL" || key == "cr.cropT" || key == "cr.cropR" || key == "cr.cropB") return 8;
  if (familyKeyStarts(key, "cr.tf")) return kNeverPasted;
  return 0;
}

ns::Dict mergePasteSpecial(const ns::Dict& current, const ns::Dict& copied, const FamilyChoice& choice) {
  ns::Dict result;
  for (const auto& [key, value] : current) {
    const int family = pasteFamilyOf(key);
    // A chosen family's keys are left out here even when the copied develop lacks them, so pasting
    // a family without, say, a LUT also clears the current one.
    if (family < 0 || !familyChosen(choice, family)) result.set(key, value);
  }
  for (const auto& [key, value] : copied) {
    const int family = pasteFamilyOf(key);
    if (family >= 0 && familyChosen(choice, family)) result.set(key, value);
  }

  // Slots are merged as numbers rather than keys, since a develop need not hold them in indexed
  // form.
  std::vector<double> slots = slotValues(current);
  const std::vector<double> copiedSlots = slotValues(copied);
  for (size_t i = 0; i < slots.size() && i < copiedSlots.size(); ++i)
    if (familyChosen(choice, familyOfSlot(static_cast<int64_t>(i)))) slots[i] = copiedSlots[i];
  // The keys are gathered first because erasing from result while looping over it would disturb
  // the loop. Old slot keys must go, as the merged values are written afresh below.
  std::vector<std::string> adjustKeys;
  for (const auto& [key, value] : result)
    if (familyKeyStarts(key, "cr.adj.")) adjustKeys.push_back(key);
  for (const std::string& key : adjustKeys) result.erase(key);
  result.set("cr.adj.n", static_cast<int64_t>(slots.size()));
  for (size_t i = 0; i < slots.size(); ++i) result.set("cr.adj." + std::to_string(i), slots[i]);

  uint32_t bits = 0;
  for (size_t i = 0; i < pasteFamilies().size(); ++i)
    if (familyChosen(choice, static_cast<int>(i))) bits |= pasteFamilies()[i].bypassBits;
  const int64_t copiedBypass = copied.get("cr.bypass").integerValue();
  const int64_t currentBypass = current.get("cr.bypass").integerValue();
  // Bits of chosen families come from the copied set, the others stay. With current 0x5, copied
  // 0x2 and only "detail" chosen (0x4), the result is 0x1. The cast comes before the inversion, so
  // current bits above the lower 32 survive too.
  const int64_t merged =
      (currentBypass & ~static_cast<int64_t>(bits)) | (copiedBypass & static_cast<int64_t>(bits));
  // A zero is written only where the current develop already had the key; otherwise the key stays
  // absent.
  if (merged != 0)
    result.set("cr.bypass", merged);
  else if (current.contains("cr.bypass"))
    result.set("cr.bypass", int64_t(0));
  else
    result.erase("cr.bypass");
  return result;
}

FamilyChoice rememberedPasteFamilies() {
  const ns::Any stored = ns::defaults::objectForKey(kPasteFamiliesPref);
  FamilyChoice choice(pasteFamilies().size(), true);
  // Without a stored array everything is ticked. A stored empty array is different: it is a
  // confirmed choice of nothing and leaves every box unticked.
  if (stored.kind != ns::Any::Kind::Array) return choice;
  for (size_t i = 0; i < pasteFamilies().size(); ++i) {
    bool ticked = false;
    for (const ns::Any& element : stored.arrayValue())
      ticked = ticked || (element.kind == ns::Any::Kind::String && element.text == pasteFamilies()[i].id);
    choice[i] = ticked;
  }
  return choice;
}

std::optional<FamilyChoice> askPasteFamilies(int imageCount) {
  const FamilyChoice start = rememberedPasteFamilies();
  std::vector<std::pair<std::string, bool>> rows;
  for (size_t i = 0; i < pasteFamilies().size(); ++i)
    rows.emplace_back(pm::l10n::tr(pasteFamilies()[i].title), start[i]);
  const std::string detail =
      imageCount == 1 ? std::string(pm::l10n::tr("Paste the copied RAW settings onto 1 image:"))
                      : pm::l10n::format("Paste the copied RAW settings onto %d images:", imageCount);
  std::optional<std::vector<bool>> ticked =
      pm::ui::chooseChecks(pm::l10n::tr("Paste Settings"), detail, rows, pm::l10n::tr("Paste"));
  // Cancelling returns before the preference is written, so the earlier choice stays remembered.
  // Confirming with no box ticked still returns a choice, with all entries false.
  if (!ticked) return std::nullopt;
  FamilyChoice choice(pasteFamilies().size(), false);
  std::vector<ns::Any> ids;
  for (size_t i = 0; i < choice.size(); ++i) {
    choice[i] = i < ticked->size() && (*ticked)[i];
    if (choice[i]) ids.emplace_back(pasteFamilies()[i].id);
  }
  ns::defaults::setObjectForKey(ns::Any(std::move(ids)), kPasteFamiliesPref);
  return choice;
}

// Repeated ids do no harm, and an empty list gives a choice with nothing chosen rather than no
// choice. *unknown is written only on failure.
std::optional<FamilyChoice> familyChoiceOfIds(const std::vector<std::string>& ids, std::string* unknown) {
  FamilyChoice choice(pasteFamilies().size(), false);
  for (const std::string& id : ids) {
    bool found = false;
    for (size_t i = 0; i < pasteFamilies().size(); ++i)
      if (pasteFamilies()[i].id == id) choice[i] = found = true;
    if (!found) {
      if (unknown) *unknown = id;
      return std::nullopt;
    }
  }
  return choice;
}

} // namespace pm::editor
