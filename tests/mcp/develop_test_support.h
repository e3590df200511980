// SPDX-License-Identifier: GPL-3.0-or-later
// What the develop tools' tests share: the shell's editor service as the program installs it
// (the open photo is the process-wide controller's) and a fixture that calls the family's tools
// on a temporary photo with the controller's fakes installed.
#pragma once

#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "foundation/atomic_write.h"
#include "mcp/develop_family.h"
#include "xmp/undo_store.h"
#include "tests/editor/controller_test_support.h"
#include "win/shell/services.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace develop_test {

// Lets tests run the develop tools in-process against the real controller and temporary files. The
// service here forwards the tools' question about the open photo to the editor, and the fixture
// installs it along with a browser reported as running. A test then writes a starting develop,
// optionally opens the photo, calls a tool by name and reads its text and JSON. The service, the
// hooks and the controller are shared by the process, so TearDown has to undo what SetUp and the
// test put in place.
struct ControllerEditorService : pm::services::Editor {
  bool isOpen() override { return pm::editor::detail::isOpen(); }
  std::string openPath() override { return pm::editor::detail::openPath(); }
};

// Fails the write at its first file, before there is new content to put in place of the sidecar.
// Stays in force until the hook is cleared, which TearDown does.
inline int failEveryCreate(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::CreateTemp ? EIO : 0;
}

class DevelopToolsTest : public controller_test::ControllerTest {
protected:
  void SetUp() override {
    ControllerTest::SetUp();
    pm::services::install(&service);
    // Without this the tools answer that the window is not ready yet and never get to their work.
    pm::mcp::setDevelopBrowserRunning([] { return true; });
    dir = pm::test::makeTempDir("develop-read-tools");
    photo = dir + "/a.jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  }
  void TearDown() override {
    pm::setAtomicWriteFaultHook(nullptr);
    pm::mcp::setDevelopBrowserRunning({});
    // The cast says which service is removed; a bare nullptr carries no service type.
    pm::services::install(static_cast<pm::services::Editor*>(nullptr));
    // The controller outlives the test. An open photo is closed and the queue pumped until no
    // render is in flight, so that no late result arrives once the base has taken its fakes away.
    if (controller_test::Controller* shared = controller_test::Controller::existing();
        shared && shared->open) {
      shared->close(true);
      runPosted();
      pm::test::eventually([&] {
        queue->pump();
        return !shared->inFlight;
      });
    }
    ControllerTest::TearDown();
  }
  // The browser's sidecar undo steps the tools open go to store, each committed gesture to gestures.
  static void recordUndoSteps(pm::xmp::SidecarUndoStore& store, std::vector<pm::xmp::SidecarUndoGesture>& gestures) {
    // Both arguments are captured by reference, so a fixture that calls this must reset the opener
    // in its TearDown, before its members go.
    pm::xmp::setUndoTransactionOpener([&store, &gestures](const std::string& title) {
      return std::make_shared<pm::xmp::SidecarUndoRecorder>(
          &store, title, [&gestures](pm::xmp::SidecarUndoGesture g) { gestures.push_back(std::move(g)); });
    });
  }
  // The responder ignores what it gets: these tests expect the answer in the returned outcome, and
  // a call that is not answered at once fails here.
  pm::mcp::ToolResult call(const std::string& name, vxjson::JsonValue args) {
    pm::mcp::DevelopTools tools;
    pm::mcp::Outcome o = tools.call(name, pm::mcp::Args(std::move(args)), [](pm::mcp::ToolResult) {});
    EXPECT_EQ(o.kind, pm::mcp::Outcome::Kind::answered) << name;
    return o.result;
  }
  vxjson::JsonValue on(const std::string& path,
                       std::initializer_list<std::pair<const char*, vxjson::JsonValue>> more = {}) {
    vxjson::JsonValue a = vxjson::JsonValue::object();
    a.set("path", vxjson::JsonValue::fromString(path));
    for (const auto& [k, v] : more) a.set(k, v);
    return a;
  }
  // Item 0 is the sentence for the reader and item 1, the default of json below, the data. A
  // missing item gives an empty string, which json then reports as a parse failure.
  static std::string text(const pm::mcp::ToolResult& r, size_t i = 0) {
    return i < r.content.size() ? r.content[i].text : std::string();
  }
  static vxjson::JsonValue json(const pm::mcp::ToolResult& r, size_t i = 1) {
    vxjson::JsonValue v;
    EXPECT_TRUE(vxjson::parse(text(r, i), &v)) << text(r, i);
    return v;
  }
  // The shared controller is looked up after the open and given the fake renderer. A failed ASSERT
  // leaves just this helper, not the calling test.
  void openInEditor(const std::string& path) {
    pm::editor::open(path);
    controller_test::Controller* shared = controller_test::Controller::existing();
    ASSERT_NE(shared, nullptr);
    shared->renderFunction = renderer.function();
    ASSERT_TRUE(pm::editor::detail::isOpen());
  }
  // Starts from the develop of a photo without a sidecar, not from what the file holds now, so
  // keys of an earlier call are not carried over. An empty string from the writer means success.
  void writeDevelop(const std::string& path, std::initializer_list<std::pair<const char*, ns::Any>> keys) {
    ns::Dict develop = pm::editor::developFromSidecar(std::nullopt);
    for (const auto& [k, v] : keys) develop.set(k, v);
    ASSERT_EQ(pm::editor::writeDevelopToSidecar(path, develop), "");
  }
  ControllerEditorService service;
  std::string dir, photo;
};

} // namespace develop_test
