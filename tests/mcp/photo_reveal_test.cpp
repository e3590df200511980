// SPDX-License-Identifier: GPL-3.0-or-later
// reveal through the desktop's file manager: a FileManager1 service of the test's own on the
// session bus (the test run's dbus-run-session) counts the ShowItems calls the tool causes.
#include "foundation/path.h"
#include "mcp/photo_tools.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/native/file_dialogs.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace pm::mcp {
namespace {

// Runs the real desktop call of the reveal tool against a file manager service that the test puts
// on the session bus itself. A second thread connects, takes the bus name and runs a main loop,
// while the test thread waits for state_ and then calls the tool. Each ShowItems call is recorded
// under lock_ before it is answered, so the test can compare the recorded URIs once the tool has
// returned. Object registration and name ownership come before the loop runs, and the destructor
// stops the loop and joins the thread.
constexpr const char* kFileManagerInterface = R"X(<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>)X";

// The service runs on a thread of its own with its own main context, since the caller's
// ShowItems call waits for the answer.
class FakeFileManager {
public:
  FakeFileManager() {
    thread_ = std::thread([this] { serve(); });
    // Waits up to 20 seconds for the name to be won or refused, so that owned() gives a settled
    // answer right after construction.
    pm::test::eventually([this] { return state_ != 0; }, std::chrono::milliseconds(5),
                         std::chrono::seconds(20));
  }
  ~FakeFileManager() {
    if (GMainContext* c = context_.load())
      g_main_context_invoke(
          c,
          [](gpointer loop) {
            // Quits from a callback on the loop's own context, and G_SOURCE_REMOVE makes that
            // callback run once.
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    // serve() uses the members until its last lines, so the thread has to end before they are
    // destroyed.
    thread_.join();
  }
  bool owned() const { return state_ == 1; }
  std::vector<std::string> uris() {
    std::lock_guard<std::mutex> g(lock_);
    return uris_;
  }

private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      // The "as" part gives an iterator that must be freed, while "&s" borrows strings from
      // parameters; push_back copies them before the message goes away.
      g_variant_get(parameters, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      std::lock_guard<std::mutex> g(me->lock_);
      while (g_variant_iter_next(iter, "&s", &uri)) me->uris_.push_back(uri);
      g_variant_iter_free(iter);
    }
    // A null value is the empty reply, sent for a method with no out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    // GLib delivers method calls and name callbacks to the context that is the thread's default at
    // registration, so this push has to come first.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection instead of the process's shared one, so closing it below does not cut
    // off other users of the session bus.
    GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                         address,
                                         GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                         nullptr, nullptr, nullptr)
                                   : nullptr;
    g_free(address);
    guint owner = 0;
    if (bus) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kFileManagerInterface, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeFileManager::call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      // The registration holds its own reference to the interface description, so the parsed node
      // can go.
      g_dbus_node_info_unref(info);
      owner = g_bus_own_name_on_connection(
          bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeFileManager*>(self)->state_ = 1;
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeFileManager*>(self)->state_ = 2;
          },
          this, nullptr);
    } else {
      state_ = 2;
    }
    // Stored after loop_ is set: whoever reads a context here also sees the finished loop_
    // pointer.
    context_ = context;
    g_main_loop_run(loop_);
    if (owner) g_bus_unown_name(owner);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::atomic<GMainContext*> context_{nullptr};
  GMainLoop* loop_ = nullptr;
  std::atomic<int> state_{0}; // 1: the name is ours, 2: it could not be had
  std::mutex lock_;
  std::vector<std::string> uris_;
};

// Gives the escaped file URI of an absolute path, or "" when GLib cannot convert it; the GLib
// string is freed here.
std::string fileUriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

TEST(PhotoReveal, FiveFoldersGiveFourFileManagerCalls) {
  FakeFileManager manager;
  ASSERT_TRUE(manager.owned()) << "no session bus, or FileManager1 taken";
  PhotoToolHooks hooks;
  hooks.showInFileManager = [](const std::string& path) { pm::app::showInFileManager(path); };
  setPhotoToolHooks(hooks);
  std::vector<std::string> photos;
  std::string paths = "[";
  for (int i = 0; i < 5; ++i) {
    const std::string dir = pm::path::normalized(pm::test::makeTempDir("folder" + std::to_string(i)));
    for (const char* name : {"a.jpg", "b.jpg"}) {
      photos.push_back(dir + "/" + name);
      ASSERT_TRUE(pm::test::writeFile(photos.back(), "pixels"));
      paths += (paths.size() > 1 ? ",\"" : "\"") + photos.back() + "\"";
    }
  }
  const ToolResult r = reveal(Args(test::parseJson("{\"paths\":" + paths + "]}")));
  setPhotoToolHooks({});
  EXPECT_EQ(r.content.at(0).text,
            "The file manager shows a.jpg, a.jpg, a.jpg, a.jpg (one window per folder, 4 opened).");
  // Ten photos lie two to a folder, so indices 0, 2, 4 and 6 are the first photos of the first
  // four folders; photos[8], in the fifth, gets no call.
  const std::vector<std::string> expected = {fileUriOf(photos[0]), fileUriOf(photos[2]), fileUriOf(photos[4]),
                                             fileUriOf(photos[6])};
  EXPECT_EQ(manager.uris(), expected);
}

} // namespace
} // namespace pm::mcp
