// SPDX-License-Identifier: GPL-3.0-or-later
// The photo-facts slot with its stand-in, and the facts queue.
#include "editor/photo_facts.h"

#include "foundation/stand_ins.h"

#include <mutex>

namespace pm::editor {

namespace {

struct FactsSlot {
  std::mutex lock;
  PhotoFactRowsFunction function;
};

FactsSlot& factsSlot() {
  static auto* slot = new FactsSlot; // lives for the process: a job may still run at exit
  return *slot;
}

} // namespace

std::vector<PhotoFact> photoFactRows(const std::string& photoPath) {
  PhotoFactRowsFunction function;
  {
    std::lock_guard<std::mutex> hold(factsSlot().lock);
    function = factsSlot().function;
  }
  if (function) return function(photoPath);
  pm::standin::announce("app", "photoFactRows");
  return {};
}

void setPhotoFactRowsFunction(PhotoFactRowsFunction function) {
  PhotoFactRowsFunction previous;
  {
    std::lock_guard<std::mutex> hold(factsSlot().lock);
    previous = std::exchange(factsSlot().function, std::move(function));
  }
  // The old function is destroyed outside the lock.
}

pm::model::SerialQueue& factsQueue() {
  static auto* queue = new pm::model::SerialQueue("plovermark.editor.facts");
  return *queue;
}

void stopFactsQueue() {
  factsQueue().stop();
}

} // namespace pm::editor
