// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the sidecar undo store, its recorder and the write-capture switchboard.
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/undo_store.h"

#include "foundation/crypto.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

struct UndoFixture : ::testing::Test {
  std::string dir = test::makeTempDir("photos");
  SidecarUndoStore store{test::makeTempDir("store") + "/UndoSnapshots"};
  std::vector<SidecarUndoGesture> finished;

  std::shared_ptr<SidecarUndoRecorder> recorder(const std::string& title = "Rate") {
    return std::make_shared<SidecarUndoRecorder>(
        &store, title, [this](SidecarUndoGesture g) { finished.push_back(std::move(g)); });
  }
  // One gesture: capture, then write (or delete when bytes is null).
  void gesture(const std::string& photo, const char* bytes) {
    auto r = recorder();
    SidecarUndoTransaction* previous = setThreadUndoCapture(r.get());
    captureBeforeWrite(photo);
    const std::string sidecar = dir + "/" + fs::path(photo).stem().string() + ".xmp";
    if (bytes) {
      ASSERT_TRUE(writeFileAtomically(sidecar, bytes, nullptr));
    } else {
      deleteFile(sidecar, nullptr);
    }
    restoreThreadUndoCapture(previous);
    r->commit();
  }
  // What the browser's undo list does: apply a gesture when every file is as it expects.
  bool apply(const SidecarUndoGesture& g) {
    for (const auto& c : g.changes) {
      if (!sameContent(store.peek(c.sidecarPath), c.before)) return false;
    }
    for (const auto& c : g.changes) {
      if (!store.restore(c.after, c.sidecarPath)) return false;
    }
    return true;
  }
};

TEST_F(UndoFixture, TwentyEditsUndoAndRedoByteForByte) {
  const std::string photo = dir + "/IMG_1.CR2";
  const std::string sidecar = dir + "/IMG_1.xmp";
  std::vector<std::optional<std::string>> states{std::nullopt}; // no sidecar at first
  for (int i = 1; i <= 20; ++i) {
    const std::string bytes =
        i == 7 ? std::string()
               : "<x:xmpmeta rating='" + std::to_string(i % 6) + "' n='" + std::to_string(i) + "'/>";
    if (i == 13) {
      gesture(photo, nullptr); // a deleted sidecar is part of the history too
      states.push_back(std::nullopt);
    } else {
      gesture(photo, bytes.c_str());
      states.push_back(bytes);
    }
  }
  ASSERT_EQ(finished.size(), 20u);
  EXPECT_FALSE(finished.front().changes.front().before.contentHash);
  auto current = [&]() -> std::optional<std::string> {
    if (!fs::exists(sidecar)) return std::nullopt;
    return test::readFile(sidecar);
  };
  for (int i = 19; i >= 0; --i) {
    ASSERT_TRUE(apply(invertGesture(finished[i]))) << i;
    EXPECT_EQ(current(), states[i]) << "undo to state " << i;
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(apply(finished[i])) << i;
    EXPECT_EQ(current(), states[i + 1]) << "redo to state " << i + 1;
  }
}

TEST_F(UndoFixture, GestureRules) {
  const std::string photo = dir + "/A.jpg";
  const std::string sidecar = dir + "/A.xmp";
  ASSERT_TRUE(test::writeFile(sidecar, "first"));

  // Two captures keep the first state; the same bytes at the end make no change.
  auto r = recorder();
  r->capture(photo);
  ASSERT_TRUE(writeFileAtomically(sidecar, "second", nullptr));
  r->capture(photo);
  ASSERT_TRUE(writeFileAtomically(sidecar, "first", nullptr));
  r->commit();
  EXPECT_TRUE(finished.empty());

  r = recorder();
  r->capture(photo);
  ASSERT_TRUE(writeFileAtomically(sidecar, "second", nullptr));
  r->capture(photo);
  ASSERT_TRUE(writeFileAtomically(sidecar, "third", nullptr));
  r->commit();
  r->commit();
  ASSERT_EQ(finished.size(), 1u);
  ASSERT_EQ(finished[0].changes.size(), 1u);
  const auto& change = finished[0].changes[0];
  EXPECT_EQ(change.before.contentHash, crypto::sha256Hex(std::string_view("first")));
  EXPECT_EQ(change.after.contentHash, crypto::sha256Hex(std::string_view("third")));
  EXPECT_EQ(change.sidecarPath, sidecar);
  EXPECT_EQ(hashesReferencedBy(finished[0].changes).size(), 2u);

  // A blob changed on disk is never written back.
  ASSERT_TRUE(test::writeFile(store.blobPath(*change.before.contentHash), "tampered"));
  std::string error;
  EXPECT_FALSE(store.restore(change.before, sidecar, &error));
  EXPECT_EQ(error, "the stored snapshot of A.xmp does not match its hash: nothing is rewritten");
  EXPECT_EQ(test::readFile(sidecar), "third");
  ASSERT_TRUE(deleteFile(store.blobPath(*change.before.contentHash), nullptr));
  EXPECT_FALSE(store.restore(change.before, sidecar, &error));
  EXPECT_EQ(error, "the bytes of A.xmp are no longer in the undo store");
}

// A gesture still open when a later one changes the same file (a rotation waiting for its cached
// levels while the photo is rated) ends where the later one found the file: undone in reverse
// order of their steps, each puts back exactly its own change, and the sweep keeps the handed-over
// content until the late gesture commits.
TEST_F(UndoFixture, AnOpenGestureEndsWhereTheNextChangeOfTheFileBegan) {
  store.setCapBytes(0);
  const std::string photo = dir + "/A.jpg";
  const std::string sidecar = dir + "/A.xmp";
  const std::string other = dir + "/B.xmp";
  ASSERT_TRUE(test::writeFile(sidecar, "plain"));
  ASSERT_TRUE(test::writeFile(other, "b plain"));

  auto late = recorder("Rotate");
  late->capture(photo);
  ASSERT_TRUE(writeFileAtomically(sidecar, "turned", nullptr));
  late->capture(dir + "/B.jpg"); // a file no later gesture touches
  ASSERT_TRUE(writeFileAtomically(other, "b turned", nullptr));

  auto next = recorder("Set Rating");
  next->capture(photo);
  ASSERT_TRUE(writeFileAtomically(sidecar, "turned and rated", nullptr));
  next->commit();
  // The finished gesture's own bytes are named by the undo list; the late one holds the rest.
  EXPECT_EQ(store.sweep({crypto::sha256Hex(std::string_view("turned and rated"))}), 0);
  late->commit();

  ASSERT_EQ(finished.size(), 2u);
  const SidecarUndoGesture& rating = finished[0];
  const SidecarUndoGesture& rotation = finished[1];
  EXPECT_LT(rotation.sequence, rating.sequence) << "its first change came first";
  ASSERT_EQ(rotation.changes.size(), 2u);
  EXPECT_EQ(rotation.changes[0].after.contentHash, crypto::sha256Hex(std::string_view("turned")));
  EXPECT_EQ(rotation.changes[1].after.contentHash, crypto::sha256Hex(std::string_view("b turned")));
  ASSERT_EQ(rating.changes.size(), 1u);
  EXPECT_EQ(rating.changes[0].before.contentHash, crypto::sha256Hex(std::string_view("turned")));

  EXPECT_TRUE(apply(invertGesture(rating)));
  EXPECT_EQ(test::readFile(sidecar), "turned");
  EXPECT_TRUE(apply(invertGesture(rotation)));
  EXPECT_EQ(test::readFile(sidecar), "plain");
  EXPECT_EQ(test::readFile(other), "b plain");
  EXPECT_TRUE(apply(rotation));
  EXPECT_TRUE(apply(rating));
  EXPECT_EQ(test::readFile(sidecar), "turned and rated");

  // A gesture dropped without commit lets go of what it was handed.
  auto dropped = recorder();
  dropped->capture(photo);
  auto later = recorder();
  later->capture(photo);
  dropped.reset();
  later.reset();
  EXPECT_GT(store.sweep({}), 0);
  EXPECT_TRUE(fs::is_empty(store.folder())) << "nothing stays held";
}

TEST_F(UndoFixture, SweepAboveTheCapKeepsReferencedAndHeldBlobs) {
  ASSERT_TRUE(ensureFolder(store.folder(), nullptr));
  auto blob = [&](const std::string& hash, off_t size) {
    const std::string path = store.blobPath(hash);
    ASSERT_TRUE(test::writeFile(path, ""));
    ASSERT_EQ(::truncate(path.c_str(), size), 0); // sparse: measured, not written
  };
  const std::string big(64, 'b');
  blob(big, 268435456 - 100);
  for (int i = 0; i < 10; ++i) blob(std::string(63, 'a') + char('0' + i), 10);
  ASSERT_TRUE(test::writeFile(store.folder() + "/.x.blob.ABCDEF01.tmp", std::string(1000, 't')));
  // Exactly at the cap: nothing happens.
  EXPECT_EQ(store.sweep({big}), 0);

  // An open gesture holds the blob of what it captured.
  ASSERT_TRUE(test::writeFile(dir + "/H.xmp", "held"));
  auto r = recorder();
  r->capture(dir + "/H.jpg");
  const std::string held = crypto::sha256Hex(std::string_view("held"));
  blob(std::string(63, 'c') + "0", 1000);
  EXPECT_EQ(store.sweep({big}), 11);
  EXPECT_TRUE(fs::exists(store.blobPath(big)));
  EXPECT_TRUE(fs::exists(store.blobPath(held)));
  EXPECT_TRUE(fs::exists(store.folder() + "/.x.blob.ABCDEF01.tmp"));
  EXPECT_FALSE(fs::exists(store.blobPath(std::string(63, 'a') + "0")));
  r.reset(); // the gesture never committed: its blob is no longer held
  blob(std::string(63, 'c') + "1", 1000);
  EXPECT_EQ(store.sweep({big}), 2);
  EXPECT_FALSE(fs::exists(store.blobPath(held)));
  store.clear();
  EXPECT_FALSE(fs::exists(store.folder()));
}

// A commit callback that holds the gesture's hashes keeps their blobs through a sweep after the
// recorder let go, until it releases them; two holds of one content need two releases.
TEST_F(UndoFixture, HoldsOfAFinishedGestureOutliveTheRecorder) {
  store.setCapBytes(0); // every sweep deletes what is neither named nor held
  ASSERT_TRUE(test::writeFile(dir + "/P.xmp", "before"));
  std::set<std::string> held;
  auto r = std::make_shared<SidecarUndoRecorder>(&store, "Rate", [&](SidecarUndoGesture g) {
    held = hashesReferencedBy(g.changes);
    for (const auto& h : held) {
      store.hold(h);
      store.hold(h);
    }
  });
  SidecarUndoTransaction* previous = setThreadUndoCapture(r.get());
  captureBeforeWrite(dir + "/P.jpg");
  ASSERT_TRUE(writeFileAtomically(dir + "/P.xmp", "after", nullptr));
  restoreThreadUndoCapture(previous);
  r->commit();
  r.reset();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(store.sweep({}), 0);
  for (const auto& h : held) {
    EXPECT_TRUE(fs::exists(store.blobPath(h)));
    store.release(h);
  }
  EXPECT_EQ(store.sweep({}), 0);
  for (const auto& h : held) store.release(h);
  EXPECT_EQ(store.sweep({}), 2);
  for (const auto& h : held) EXPECT_FALSE(fs::exists(store.blobPath(h)));
  store.release(std::nullopt); // no hash: nothing to do
}

TEST(WriteCapture, HooksThreadsAndPaths) {
  EXPECT_EQ(beginUndoTransaction("t"), nullptr);
  captureBeforeWrite("/p/a.jpg"); // no hook: nothing happens

  struct Counting : SidecarUndoTransaction {
    std::vector<std::string> captured;
    void capture(const std::string& p) override { captured.push_back(p); }
    void commit() override {}
  };
  Counting a, b;
  EXPECT_EQ(setThreadUndoCapture(&a), nullptr);
  EXPECT_EQ(setThreadUndoCapture(&b), &a);
  captureBeforeWrite("/p/1.jpg");
  restoreThreadUndoCapture(&a);
  captureBeforeWrite("/p/2.jpg");
  EXPECT_EQ(b.captured, std::vector<std::string>{"/p/1.jpg"});
  EXPECT_EQ(a.captured, std::vector<std::string>{"/p/2.jpg"});

  // A worker thread without its own transaction reaches the implicit hook.
  std::vector<std::string> implicit;
  setImplicitCaptureHook([&](const std::string& p) { implicit.push_back(p); });
  std::thread([] { captureBeforeWrite("/p/3.jpg"); }).join();
  restoreThreadUndoCapture(nullptr);
  setImplicitCaptureHook(nullptr);
  EXPECT_EQ(implicit, std::vector<std::string>{"/p/3.jpg"});
  EXPECT_EQ(a.captured.size(), 1u);

  setUndoTransactionOpener([&](const std::string& title) {
    EXPECT_EQ(title, "Rotate");
    return std::shared_ptr<SidecarUndoTransaction>(std::make_shared<Counting>());
  });
  EXPECT_NE(beginUndoTransaction("Rotate"), nullptr);
  setUndoTransactionOpener(nullptr);

  const struct {
    const char* in;
    const char* out;
  } twins[] = {
      {"/p/IMG_1.xmp", "/p/IMG_1.acr"}, {"/p/.hidden", "/p/.hidden.acr"}, {"/p.d/name", "/p.d/name.acr"}};
  for (const auto& t : twins) EXPECT_EQ(acrTwinPath(t.in), t.out);
  const auto set = captureSetFor("/p/IMG_1.CR2");
  ASSERT_GE(set.size(), 2u);
  EXPECT_EQ(set.front(), "/p/IMG_1.xmp");
  EXPECT_EQ(set.back(), "/p/IMG_1.acr");
}

} // namespace
} // namespace pm::xmp
