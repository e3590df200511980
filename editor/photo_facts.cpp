// SPDX-License-Identifier: GPL-3.0-or-later
// The facts queue.
#include "editor/photo_facts.h"

namespace pm::editor {

pm::model::SerialQueue& factsQueue() {
  static auto* queue = new pm::model::SerialQueue("plovermark.editor.facts"); // lives for the process
  return *queue;
}

void stopFactsQueue() {
  factsQueue().stop();
}

} // namespace pm::editor
