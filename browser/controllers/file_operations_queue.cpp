// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's file-operations queue: one process-wide serial queue made on first use.
#include "browser/controllers/file_operations_queue.h"

#include "model/work_queues.h"

#include <memory>

namespace pm::browser {
namespace {

constexpr const char* kFileOperationsQueueName = "plovermark.grid.file-ops";

// Never destroyed: a task may still be finishing while static destructors run after an exit
// that skipped the orderly shutdown.
std::unique_ptr<pm::model::SerialQueue>& fileOperationsQueueSlot() {
  static auto* slot = new std::unique_ptr<pm::model::SerialQueue>(
      std::make_unique<pm::model::SerialQueue>(kFileOperationsQueueName));
  return *slot;
}

} // namespace

void postFileOperation(std::function<void()> work) {
  fileOperationsQueueSlot()->post(std::move(work));
}

void stopFileOperationsQueue() {
  fileOperationsQueueSlot()->stop();
}

void waitForFileOperations() {
  fileOperationsQueueSlot()->waitUntilIdle();
}

bool fileOperationsQueueStarted() {
  return fileOperationsQueueSlot()->hasStarted();
}

void resetFileOperationsQueue() {
  std::unique_ptr<pm::model::SerialQueue>& slot = fileOperationsQueueSlot();
  slot->waitUntilIdle();
  slot->stop();
  slot = std::make_unique<pm::model::SerialQueue>(kFileOperationsQueueName);
}

} // namespace pm::browser
