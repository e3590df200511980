// SPDX-License-Identifier: GPL-3.0-or-later
// The assistant's edits of the base develop's own masks ("cr.masks#N", the sidecar's JWMasks) and
// its choice of the editor's selected mask row. An edit goes through the open editor's own mask
// functions when it shows the photo (its undo step), else into the sidecar as one step of the
// browser's undo. UI thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace pm::editor::mcp {

struct BaseMaskChange {
  enum class Kind { show, hide, remove, invert, amount, adjust };
  Kind kind = Kind::show;
  double amount = 100;                       // amount: 0…100
  std::map<std::string, double> adjustments; // adjust: the mask's own adjustments by key or title
};

// Applies the change to the photo's base mask at index: "" when written, else why not (no such
// mask, nothing to change, the write refused). undoName is the step's name.
std::string changeBaseMask(const std::string& path, size_t index, const BaseMaskChange& change,
                           std::string& undoName);

// Selects the row of the id in the editor open on the photo: a layer's id, a base mask's
// "cr.masks#N", or "" for the Global develop. "" when selected, else why not.
std::string selectMaskRow(const std::string& path, const std::string& id);

} // namespace pm::editor::mcp
