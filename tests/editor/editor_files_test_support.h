// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes shared by the tests of the editor's develop files: an undo opener that records its
// transactions, an editor service with an open photo, native alerts answered by the test.
#pragma once

#include "foundation/log.h"
#include "win/shell/services.h"
#include "xmp/sidecar_edits.h"

#include "tests/support/test_support.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor::files_test {

// Notes what the code under test does with a transaction. The captured paths keep their call order
// and their repeats, and the commit count tells a missing commit from a double one.
struct RecordedTransaction : pm::xmp::SidecarUndoTransaction {
  std::string title;
  std::vector<std::string> captured;
  int commits = 0;
  void capture(const std::string& photoPath) override { captured.push_back(photoPath); }
  void commit() override { ++commits; }
};

// Installs an undo opener for its lifetime.
struct UndoRecorder {
  // Shared ownership keeps each record readable after the code under test has let go of its
  // transaction.
  std::vector<std::shared_ptr<RecordedTransaction>> transactions;
  UndoRecorder() {
    // The opener holds a pointer to this recorder, so the recorder must stay where it was built.
    pm::xmp::setUndoTransactionOpener([this](const std::string& title) {
      auto t = std::make_shared<RecordedTransaction>();
      t->title = title;
      transactions.push_back(t);
      return std::shared_ptr<pm::xmp::SidecarUndoTransaction>(t);
    });
  }
  // Without this, the next transaction would be recorded into a destroyed object.
  ~UndoRecorder() { pm::xmp::setUndoTransactionOpener(nullptr); }
};

// Stands in as the editor service while it lives. Setting path opens a photo and clearing it
// closes the editor.
struct OpenEditor : pm::services::Editor {
  std::string path;
  bool isOpen() override { return !path.empty(); }
  std::string openPath() override { return path; }
  OpenEditor() { pm::services::install(static_cast<pm::services::Editor*>(this)); }
  // The cast picks the overload of install; a bare nullptr would fit the other services as well.
  ~OpenEditor() override { pm::services::install(static_cast<pm::services::Editor*>(nullptr)); }
};

// Alerts answered from queues; every call recorded as "kind | message | informative".
struct FakeAlerts : pm::services::NativeWindows {
  std::vector<std::string> calls;
  bool confirmAnswer = true;
  bool tickDontAskAgain = false;
  // Left empty, it makes chooseChecks return no answer.
  std::optional<std::vector<bool>> checkListAnswer;
  std::vector<std::pair<std::string, bool>> lastRows;
  bool confirm(const std::string& message, const std::string& informative, const std::string& confirmTitle,
               bool* dontAskAgain) override {
    // Confirm and checklist entries carry the confirm button's title as a fourth field.
    calls.push_back("confirm | " + message + " | " + informative + " | " + confirmTitle);
    // The tick is passed on only with a yes; after a no the caller's value is left as it was.
    if (dontAskAgain && confirmAnswer) *dontAskAgain = tickDontAskAgain;
    return confirmAnswer;
  }
  void inform(const std::string& message, const std::string& informative) override {
    calls.push_back("info | " + message + " | " + informative);
  }
  std::optional<std::vector<bool>> chooseChecks(const std::string& message, const std::string& informative,
                                                const std::vector<std::pair<std::string, bool>>& rows,
                                                const std::string& confirmTitle) override {
    calls.push_back("checklist | " + message + " | " + informative + " | " + confirmTitle);
    // The rows are not part of the recorded text, and only those of the latest call are kept.
    lastRows = rows;
    return checkListAnswer;
  }
  FakeAlerts() { pm::services::install(static_cast<pm::services::NativeWindows*>(this)); }
  ~FakeAlerts() override { pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr)); }
};

// What the log gained since construction.
struct LogTail {
  // A byte offset, so the log may only grow while this lives: substr throws if the file has become
  // shorter.
  size_t start = pm::test::readFile(pm::log::filePath()).size();
  std::string text() const { return pm::test::readFile(pm::log::filePath()).substr(start); }
};

} // namespace pm::editor::files_test
