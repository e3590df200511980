// SPDX-License-Identifier: GPL-3.0-or-later
// Paste-special families: the nine parts of a develop that can be pasted on their own, which
// family each develop key belongs to, the merge of chosen families and the dialog asking for
// them. UI thread for the dialog; the rest is pure.
#pragma once

#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

struct PasteFamily {
  std::string id;
  std::string title; // English; shown translated
  uint32_t bypassBits = 0;
};

// Family numbers of pasteFamilyOf beside 0 to 8.
inline constexpr int kNeverPasted = -1;
inline constexpr int kSlotCountKey = -2;

// The nine families in table order.
const std::vector<PasteFamily>& pasteFamilies();
// 0 to 8, kNeverPasted for keys that stay with the photo (and the bypass set, merged by bits),
// kSlotCountKey for "cr.adj.n".
int pasteFamilyOf(std::string_view key);
// Family i is chosen when choice[i] exists and is true.
using FamilyChoice = std::vector<bool>;
// The current develop with the chosen families taken from the copied one; every result carries
// all 101 slots in indexed form.
ns::Dict mergePasteSpecial(const ns::Dict& current, const ns::Dict& copied, const FamilyChoice& choice);
// The families ticked at the last confirmation ("JWPasteSpecialFamilies"), all when never set.
FamilyChoice rememberedPasteFamilies();
// The check-list dialog; the choice (also remembered) or nothing when cancelled.
std::optional<FamilyChoice> askPasteFamilies(int imageCount);
// The choice naming these family ids; none at the first unknown id, which goes to *unknown.
std::optional<FamilyChoice> familyChoiceOfIds(const std::vector<std::string>& ids, std::string* unknown);

} // namespace pm::editor
