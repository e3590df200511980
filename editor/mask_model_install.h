// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the masks model's readers into the develop's mask services, so that the develop reads mask
// and spot lists (and the AI rasters they refer to) as the editor writes them.
#pragma once

namespace pm::editor {

// Fills the reader slots and keeps every other slot as installed. Any thread; called at start-up.
void installMaskModel();

} // namespace pm::editor
