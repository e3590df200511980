// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert command's windows as the slots of its record: the options dialog, the progress
// window with its posts and the two message boxes. The program adds the activity and reveal slots.
#pragma once

#include "export/export_dialogs.h"

namespace pm::exportsvc {

// A record with the window slots filled and the others empty.
ExportDialogs exportWindows();

} // namespace pm::exportsvc
