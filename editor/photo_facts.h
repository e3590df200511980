// SPDX-License-Identifier: GPL-3.0-or-later
// The facts of a photo that the editor's metadata panel lists ("Name", "Dimensions", ...), the
// slot they come through until the inspector that owns them is built, and the serial queue they
// are computed on. The slot may be called from any thread.
#pragma once

#include "model/work_queues.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pm::editor {

using PhotoFact = std::pair<std::string, std::string>; // label (translated), value
using PhotoFactRowsFunction = std::function<std::vector<PhotoFact>(const std::string& photoPath)>;

// The photo's fact rows through the installed function; without one, logs "stand-in:
// photoFactRows" once and answers no rows. Any thread.
std::vector<PhotoFact> photoFactRows(const std::string& photoPath);
// Installs the function (empty: the stand-in again). Any thread.
void setPhotoFactRowsFunction(PhotoFactRowsFunction function);

// "plovermark.editor.facts": made on first use, one job at a time in posting order.
pm::model::SerialQueue& factsQueue();
// At exit: queued jobs are dropped, a running one is awaited. Idempotent.
void stopFactsQueue();

} // namespace pm::editor
