// SPDX-License-Identifier: GPL-3.0-or-later
// The serial queue the editor computes a photo's facts on (the lines of the metadata panel),
// through the controller services' photo-facts slot.
#pragma once

#include "model/work_queues.h"

namespace pm::editor {

// "plovermark.editor.facts": made on first use, one job at a time in posting order.
pm::model::SerialQueue& factsQueue();
// At exit: queued jobs are dropped, a running one is awaited. Idempotent.
void stopFactsQueue();

} // namespace pm::editor
