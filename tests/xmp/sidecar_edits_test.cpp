// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the sidecar edit operations on sidecars written by other tools: only the edited
// fields change, refusals keep every byte, and undo restores each state.
#include "xmp/sidecar_edits.h"

#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"
#include "xmp/sidecar_writer.h"
#include "xmp/undo_store.h"
#include "xmp/xmp_metadata.h"

#include "foundation/json.h"
#include "tests/support/exiftool_view.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

bool haveTools() {
  return test::haveProgram("exiftool") && test::haveProgram("xmllint") && test::haveProgram("exiv2");
}

using test::exiftoolView;
using test::expectWellFormed;

struct Fixture {
  const char* name;
  std::vector<std::string> exiftoolArgs; // empty: the sidecar comes from exiv2
};

// Sidecars as other photo tools write them: exiftool (one Description per namespace,
// element-form values, a look structure, tone curves) and exiv2 (attribute form).
std::string makeSidecar(const std::string& dir, const Fixture& f) {
  const std::string photo = dir + "/" + f.name + ".jpg";
  const std::string sidecar = dir + "/" + f.name + ".xmp";
  if (!f.exiftoolArgs.empty()) {
    std::vector<std::string> argv{"exiftool", "-q", "-o", sidecar};
    argv.insert(argv.end(), f.exiftoolArgs.begin(), f.exiftoolArgs.end());
    EXPECT_EQ(test::run(argv), 0);
  } else {
    EXPECT_EQ(test::run({"convert", "-size", "8x8", "xc:gray", photo}), 0);
    std::string out;
    EXPECT_EQ(test::run({"exiv2", "-M", "set Xmp.xmp.Rating 2", "-M", "set Xmp.xmp.Label Green", "-M",
                         "set Xmp.crs.LookName B&W 05", "-M", "set Xmp.crs.Exposure2012 +0.30", "-M",
                         "set Xmp.dc.subject Bag alpha", "-M", "set Xmp.tiff.Make Cam", photo},
                        &out),
              0)
        << out;
    EXPECT_EQ(test::run({"exiv2", "-f", "-eX", photo}, &out), 0) << out;
    fs::remove(photo);
  }
  test::writeFile(photo, "");
  return photo;
}

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> list = {
      {"tool1",
       {"-XMP-xmp:Rating=1", "-XMP-xmp:Label=Red", "-XMP-dc:Subject=alpha", "-XMP-dc:Subject=beta",
        "-XMP-dc:Title=Titolo & co", "-XMP-xmp:MetadataDate=2020:01:02 03:04:05Z",
        "-XMP-crs:Exposure2012=+0.50", "-XMP-crs:Contrast2012=-12", "-XMP-crs:LookName=B&W 05",
        "-XMP-crs:ToneCurvePV2012Red=0, 0", "-XMP-crs:ToneCurvePV2012Red=128, 150",
        "-XMP-crs:ToneCurvePV2012Red=255, 255",
        "-XMP-crs:LookParameters={Version=14.0,ProcessVersion=11.0,Exposure2012=1.5}",
        "-XMP-crs:LookAmount=0.5"}},
      {"tool2", {}},
  };
  return list;
}

struct Edit {
  const char* what;
  std::set<std::string> changes; // exiftool tag names the edit may change
  SidecarWriteResult (*run)(const std::string& photo);
};

const Edit kEdits[] = {
    {"rating",
     {"Rating"},
     [](const std::string& p) { return writeSidecarRating(sharedSidecarManager(), 4, p); }},
    {"label",
     {"Label"},
     [](const std::string& p) { return writeSidecarLabel(sharedSidecarManager(), "Blue", p); }},
    {"label removed",
     {"Label"},
     [](const std::string& p) { return writeSidecarLabel(sharedSidecarManager(), std::nullopt, p); }},
    {"orientation", {"Orientation"}, [](const std::string& p) { return writeOrientation(6, p); }},
    {"develop",
     {"Exposure2012", "Temperature", "ColorTemperature"},
     [](const std::string& p) {
       auto record = sharedSidecarManager().metadataCopy(p, std::nullopt);
       EXPECT_TRUE(record && record->cameraRaw);
       record->cameraRaw->exposure2012 = -1.25;
       record->cameraRaw->temperature = 5100;
       return writeMetadata(*record, p);
     }},
};

TEST(SidecarEdits, OtherToolsSidecarsChangeOnlyTheEditedFields) {
  if (!haveTools() || !test::haveProgram("convert"))
    GTEST_SKIP() << "exiftool, exiv2, xmllint, convert needed";
  const std::set<std::string> dates = {"ModifyDate", "MetadataDate"};
  for (const auto& fixture : fixtures()) {
    for (const auto& edit : kEdits) {
      const std::string dir = test::makeTempDir(fixture.name);
      const std::string photo = makeSidecar(dir, fixture);
      const std::string sidecar = dir + "/" + fixture.name + ".xmp";
      std::set<std::string> ignored = dates;
      ignored.insert(edit.changes.begin(), edit.changes.end());
      const auto before = exiftoolView(sidecar, ignored);
      ASSERT_FALSE(before.empty());
      const std::string beforeText = test::readFile(sidecar);
      forgetCachedMetadata(photo);
      const SidecarWriteResult result = edit.run(photo);
      ASSERT_EQ(result.status, 0) << fixture.name << " " << edit.what << ": " << result.message;
      EXPECT_EQ(result.sidecarPath, sidecar);
      const std::string afterText = test::readFile(sidecar);
      EXPECT_NE(afterText, beforeText) << edit.what;
      expectWellFormed(sidecar);
      EXPECT_EQ(exiftoolView(sidecar, ignored), before) << fixture.name << " " << edit.what << "\n"
                                                        << afterText;
      // A rating or label write never brings in a develop block.
      if (std::string(edit.what) != "develop") {
        EXPECT_EQ(afterText.find("HasSettings") == std::string::npos,
                  beforeText.find("HasSettings") == std::string::npos)
            << afterText;
        EXPECT_EQ(afterText.find("crs:Version") == std::string::npos,
                  beforeText.find("crs:Version") == std::string::npos)
            << afterText;
      }
      // And we read what we wrote.
      const auto record = XMPParser().parse(afterText);
      ASSERT_TRUE(record) << afterText;
      ASSERT_TRUE(record->cameraRaw);
      EXPECT_EQ(record->cameraRaw->lookName, "B&W 05");
      const std::string what = edit.what;
      if (what == "rating") EXPECT_EQ(record->basic->rating, 4);
      if (what == "label") EXPECT_EQ(record->basic->label, "Blue");
      if (what == "label removed") EXPECT_FALSE(record->basic->label);
      if (what == "orientation") EXPECT_EQ(record->orientation, 6);
      if (what == "develop") EXPECT_EQ(record->cameraRaw->exposure2012, -1.25);
    }
  }
}

// A develop write adds what changed, never the defaults the file leaves implicit, and keeps the
// text of unchanged values.
TEST(SidecarEdits, DevelopWritesChangeOnlyWhatDiffers) {
  const std::string dir = test::makeTempDir("develop");
  const std::string photo = dir + "/D.CR2";
  const std::string head =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/"
      "22-rdf-syntax-ns#'><rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
      " xmp:Rating='3'";
  const std::string tail = "/></rdf:RDF></x:xmpmeta>";
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"no develop settings yet", head + tail,
       head + " xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:Exposure2012=\"0.50\"" + tail},
      {"unchanged values keep their text",
       head +
           " xmlns:crs='http://ns.adobe.com/camera-raw-settings/1.0/' "
           "crs:HasSettings='True' crs:Contrast2012='+10' crs:Exposure2012='+1'" +
           tail,
       head +
           " xmlns:crs='http://ns.adobe.com/camera-raw-settings/1.0/' crs:HasSettings='True' "
           "crs:Contrast2012='+10' crs:Exposure2012='0.50'" +
           tail},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test::writeFile(dir + "/D.xmp", c.before));
    forgetCachedMetadata(photo);
    auto record = sharedSidecarManager().metadataCopy(photo, std::nullopt);
    ASSERT_TRUE(record && record->cameraRaw) << c.what;
    record->cameraRaw->exposure2012 = 0.5;
    EXPECT_EQ(writeMetadata(*record, photo).status, 0) << c.what;
    EXPECT_EQ(test::readFile(dir + "/D.xmp"), c.after) << c.what;
  }
}

TEST(SidecarEdits, RefusalsKeepEveryByte) {
  const std::string dir = test::makeTempDir("refuse");
  struct Case {
    const char* what;
    std::string content; // of IMG.xmp
    bool readOnly;
    SidecarWriteResult (*run)(const std::string& photo);
    int32_t status;
    std::string message;
  };
  const std::string valid = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/"
                            "02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''/></rdf:RDF></x:xmpmeta>";
  auto rate = [](const std::string& p) { return writeSidecarRating(sharedSidecarManager(), 3, p); };
  const Case cases[] = {
      {"read-only sidecar", valid, true, rate, 2,
       "Could not write the sidecar IMG.xmp: could not replace the destination file: Permission denied"},
      {"read-only sidecar, rotation", valid, true,
       [](const std::string& p) { return writeOrientation(3, p); }, 2,
       "Could not write the sidecar IMG.xmp: could not replace the destination file: Permission denied"},
      {"Latin-1 sidecar", "<x:xmpmeta>caf\xe9</x:xmpmeta>", false, rate, 4,
       "The sidecar IMG.xmp exists but cannot be read as UTF-8 text: it is left untouched so that nothing it "
       "contains is lost."},
      {"no Description", "<x:xmpmeta><rdf:RDF/></x:xmpmeta>", false, rate, 5,
       "The sidecar IMG.xmp has a structure that cannot be edited without rewriting it (no recognisable "
       "rdf:Description): it is left as it is."},
      {"no Description, rotation", "<x:xmpmeta><rdf:RDF/></x:xmpmeta>", false,
       [](const std::string& p) { return writeOrientation(3, p); }, 2,
       "The rotation was not written: the sidecar IMG.xmp has no recognisable rdf:Description and is left as "
       "it "
       "is."},
      {"rating 6", valid, false,
       [](const std::string& p) { return writeSidecarRating(sharedSidecarManager(), 6, p); }, 6,
       "The rating must be between 0 and 5 stars."},
      {"rating -1", valid, false,
       [](const std::string& p) { return writeSidecarRating(sharedSidecarManager(), -1, p); }, 6,
       "The rating must be between 0 and 5 stars."},
  };
  for (const auto& c : cases) {
    const std::string sidecar = dir + "/IMG.xmp";
    fs::remove(sidecar);
    ASSERT_TRUE(test::writeFile(sidecar, c.content));
    if (c.readOnly)
      fs::permissions(sidecar, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const SidecarWriteResult result = c.run(dir + "/IMG.CR2");
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
    EXPECT_EQ(result.written, 0) << c.what;
    EXPECT_EQ(test::readFile(sidecar), c.content) << c.what;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"IMG.xmp"}); // no temporary left behind

  // A photo in a folder shared read-only: nothing is touched.
  setReadOnlySharedFolders({dir}, {});
  const SidecarWriteResult shared = writeSidecarRating(sharedSidecarManager(), 2, dir + "/IMG.CR2");
  setReadOnlySharedFolders({}, {});
  EXPECT_EQ(shared.status, 1);
  EXPECT_EQ(shared.message,
            "\xE2\x80\x9CIMG.CR2\xE2\x80\x9D is in a folder shared with you as read-only. Ask the "
            "owner for editing access.");
}

TEST(SidecarEdits, ListenersTraceAndToggles) {
  const std::string dir = test::makeTempDir("listen");
  std::vector<std::string> trace;
  std::vector<std::pair<std::string, int>> ratings;
  std::vector<std::string> labels;
  setOperationListener([&](const std::string& op, const std::string& subject, const std::string& detail) {
    trace.push_back(op + "|" + subject + "|" + detail);
  });
  setRatingListener([&](const SidecarWriteNotice& n, int32_t r) {
    ratings.emplace_back(fs::path(n.sidecarPath).filename().string(), r);
    EXPECT_TRUE(n.sidecarSize && *n.sidecarSize > 0);
  });
  setLabelListener([&](const SidecarWriteNotice&, const std::string& l) { labels.push_back(l); });
  std::vector<std::string> ownWrites;
  setOwnWriteObserver([&](const std::string& sidecar, int32_t status, int32_t written) {
    ownWrites.push_back(fs::path(sidecar).filename().string() + " " + std::to_string(status) + " " +
                        std::to_string(written));
  });
  auto& manager = sharedSidecarManager();
  const std::vector<std::string> photos = {dir + "/a.jpg", dir + "/b.jpg", dir + "/c.jpg"};
  EXPECT_TRUE(ratePhotos(manager, 1, photos, "Rate").empty());
  EXPECT_TRUE(ratePhotos(manager, 0, {photos[0]}, "Rate").empty());
  EXPECT_EQ(ratingOf(manager, photos[1]), 1);
  EXPECT_EQ(labelToApply(manager, 0, photos), 0);
  EXPECT_TRUE(labelPhotos(manager, std::string(" Red "), photos, "Label").empty());
  EXPECT_EQ(labelOf(manager, photos[2]), "Red");
  EXPECT_EQ(labelToApply(manager, 0, photos), std::nullopt);
  const std::string before = test::readFile(dir + "/a.xmp");
  EXPECT_EQ(writeSidecarLabel(manager, "Red", photos[0]).written, 0); // the same label: nothing happens
  EXPECT_EQ(writeSidecarLabel(manager, std::nullopt, dir + "/none.jpg").written, 0);
  EXPECT_FALSE(fs::exists(dir + "/none.xmp"));
  EXPECT_EQ(test::readFile(dir + "/a.xmp"), before);
  // A write that cannot land is heard of too, with its status.
  EXPECT_EQ(writeTextToSidecar("<x/>", dir + "/missing/d.xmp", dir + "/missing/d.jpg").status, kWriteFailed);
  setOperationListener(nullptr);
  setRatingListener(nullptr);
  setLabelListener(nullptr);
  setOwnWriteObserver(nullptr);
  EXPECT_EQ(writeTextForPhoto("<x/>", dir + "/e.jpg").written, 1); // no observer: nothing recorded
  EXPECT_EQ(ownWrites, (std::vector<std::string>{"a.xmp 0 1", "b.xmp 0 1", "c.xmp 0 1", "a.xmp 0 1",
                                                 "a.xmp 0 1", "b.xmp 0 1", "c.xmp 0 1", "d.xmp 2 0"}));
  EXPECT_EQ(trace.front(), "SET_RATING|a.jpg|Rating: 1 star");
  EXPECT_EQ(trace[3], "SET_RATING|a.jpg|Rating: 0 stars");
  EXPECT_EQ(trace.back(), "SET_LABEL|c.jpg|Label: Red");
  EXPECT_EQ(ratings.size(), 4u);
  EXPECT_EQ(labels, (std::vector<std::string>{"Red", "Red", "Red"}));
}

TEST(SidecarEdits, TwentyEditsUndoneAndRedoneThroughAnUndoList) {
  const std::string dir = test::makeTempDir("undo");
  SidecarUndoStore store(SidecarUndoStore::defaultFolder());
  std::vector<SidecarUndoGesture> undoList;
  setUndoTransactionOpener([&](const std::string& title) -> std::shared_ptr<SidecarUndoTransaction> {
    return std::make_shared<SidecarUndoRecorder>(
        &store, title, [&](SidecarUndoGesture g) { undoList.push_back(std::move(g)); });
  });
  const std::string photo = dir + "/P.CR2";
  const std::string sidecar = dir + "/P.xmp";
  auto state = [&]() -> std::optional<std::string> {
    if (!fs::exists(sidecar)) return std::nullopt;
    return test::readFile(sidecar);
  };
  std::vector<std::optional<std::string>> states{state()};
  auto& manager = sharedSidecarManager();
  for (int i = 0; i < 20; ++i) {
    switch (i % 4) {
    case 0:
      EXPECT_TRUE(ratePhotos(manager, i % 6, {photo}, "Rate").empty());
      break;
    case 1:
      EXPECT_TRUE(labelPhotos(manager, labelName(i % 5), {photo}, "Label").empty());
      break;
    default: {
      // Other writers run inside a gesture the caller opens.
      auto t = beginUndoTransaction(i % 4 == 2 ? "Rotate" : "Develop");
      auto* previous = setThreadUndoCapture(t.get());
      captureBeforeWrite(photo);
      if (i % 4 == 2) {
        EXPECT_EQ(writeOrientation(1 + i % 8, photo).status, 0);
      } else {
        auto record = manager.metadataCopy(photo, std::nullopt).value_or(XMPMetadata{});
        if (!record.cameraRaw) record.cameraRaw.emplace();
        record.cameraRaw->exposure2012 = i / 10.0;
        EXPECT_EQ(writeMetadata(record, photo).status, 0);
      }
      restoreThreadUndoCapture(previous);
      t->commit();
    }
    }
    states.push_back(state());
  }
  setUndoTransactionOpener(nullptr);
  ASSERT_EQ(undoList.size(), 20u);
  auto apply = [&](const SidecarUndoGesture& g) {
    for (const auto& c : g.changes) ASSERT_TRUE(sameContent(store.peek(c.sidecarPath), c.before));
    for (const auto& c : g.changes) ASSERT_TRUE(store.restore(c.after, c.sidecarPath));
  };
  for (int i = 19; i >= 0; --i) {
    apply(invertGesture(undoList[i]));
    EXPECT_EQ(state(), states[i]) << "undo to " << i;
  }
  for (int i = 0; i < 20; ++i) {
    apply(undoList[i]);
    EXPECT_EQ(state(), states[i + 1]) << "redo to " << i + 1;
  }
}

// A writer killed at random moments leaves the old sidecar or the new one, never a torn file.
TEST(SidecarEdits, KilledWritersLeaveOldOrNew) {
  const std::string pmtool = test::binPath("pmtool");
  const std::string dir = test::makeTempDir("kill");
  const std::string photo = dir + "/K.jpg";
  // A sidecar big enough that its write takes a measurable moment.
  XMPMetadata big;
  big.cameraRaw.emplace();
  big.cameraRaw->jwColorWheels = std::string(2 << 20, 'm');
  ASSERT_TRUE(test::writeFile(dir + "/K.xmp", newSidecarText(big)));
  // Kill moments spread over the whole life of one write, measured here.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(test::run({pmtool, "xmp", "set-rating", photo, "5"}), 0);
  const auto span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay(0, static_cast<int>(span.count() * 3 / 2));
  int killedMidway = 0;
  int replaced = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string old = test::readFile(dir + "/K.xmp");
    const int rating = i % 6;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(pmtool.c_str(), pmtool.c_str(), "xmp", "set-rating", photo.c_str(),
            std::to_string(rating).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(delay(random)); // a kill at a random moment
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedMidway;
    const std::string now = test::readFile(dir + "/K.xmp");
    if (now == old) continue;
    ++replaced;
    const auto record = XMPParser().parse(now);
    ASSERT_TRUE(record) << "round " << i << ": torn sidecar of " << now.size() << " bytes";
    EXPECT_EQ(record->basic->rating, rating);
    EXPECT_EQ(record->cameraRaw->jwColorWheels->size(), std::size_t(2 << 20));
  }
  EXPECT_GT(killedMidway, 0);
  EXPECT_GT(replaced, 0);
  // The next write after the kills succeeds and leaves no temporaries of killed writers.
  ASSERT_EQ(test::run({pmtool, "xmp", "set-rating", photo, "5"}), 0);
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
}

} // namespace
} // namespace pm::xmp
