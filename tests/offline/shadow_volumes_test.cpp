// SPDX-License-Identifier: GPL-3.0-or-later
// A card coming back under another root, thumbnails moved from its earlier roots, the tree walk
// (trusted and untrusted volumes, packages and links, a walk superseded at a refusing governor),
// and the answers for photos whose card is away.
#include "tests/offline/shadow_fixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace offline_test {
namespace {

// Records the moves it is asked for; answers transform states from its tables.
class RecordingCache : public pm::offline::ThumbnailCache {
public:
  bool isIdle() override { return true; }
  // Keeps the calls in order, so that tests can check which earlier root is handled first.
  void moveCachedSource(const std::string& oldPath, const std::string& newPath) override {
    std::lock_guard lock(mutex);
    moves.emplace_back(oldPath, newPath);
  }
  pm::offline::XMPTransformState currentTransformState(const std::string& path) override {
    ++currentAsks;
    // Runs before the mutex is taken: the callback goes back into the shadow, and if that led here
    // again a held std::mutex would deadlock.
    if (reenter) reentered = reenter(path);
    std::lock_guard lock(mutex);
    // A path that was never set gets a default state, added to the table by this lookup.
    return current[path];
  }
  std::vector<CachedRecipe> cachedTransformStates(const std::string& path) override {
    std::lock_guard lock(mutex);
    return held[path];
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> moves;
  std::map<std::string, pm::offline::XMPTransformState> current;
  std::map<std::string, std::vector<CachedRecipe>> held;
  std::atomic<int> currentAsks{0};
  // Lets a test ask the shadow a question while the shadow is asking the cache; the result,
  // whether the nested question got an answer, lands in reentered.
  std::function<bool(const std::string&)> reenter;
  std::atomic<bool> reentered{false};
};

class VolumesTest : public ShadowTest {
protected:
  // Moves the card in the mount table only: its files stay where they were, so a test that needs
  // them under the new root has to write them there. volumeRemoved() must get the old root and
  // therefore runs before cardAt changes. The arrival is not reported, so that tests can call
  // volumeArrived() and check what it returns.
  void moveCardTo(const std::string& root) {
    unplug();
    shadow->volumeRemoved(cardRoot());
    cardAt = root;
    fs::create_directories(root);
    plug();
  }
};

// volumeArrived() returns the earlier root only on the call that finds the change, so the caller
// moves its own paths once; the second call finds the root already up to date.
TEST_F(VolumesTest, BackOnAnotherRootReturnsTheOldRootOnce) {
  write(card + "/IMG_1.JPG", "jpeg");
  makeShadow();
  recordNow(card);
  OfflineLog log;
  EXPECT_EQ(shadow->volumeArrived(card), std::nullopt) << "its own root";
  EXPECT_EQ(log.count("came back"), 0u);
  const std::string other = media + "/CARD1";
  moveCardTo(other);
  // The card is plugged in elsewhere, but until the arrival is reported the shadow still answers
  // for the old root.
  EXPECT_TRUE(shadow->isShadowed(card + "/IMG_1.JPG"));
  EXPECT_EQ(shadow->volumeArrived(other), card);
  EXPECT_EQ(shadow->volumeArrived(other), std::nullopt);
  EXPECT_FALSE(shadow->isShadowed(card + "/IMG_1.JPG")) << "the old root is no longer away";
  // The log shows the first eight characters of the volume id, so 1234-abcd appears as 1234-abc.
  EXPECT_EQ(log.count("the disk 1234-abc came back on " + other + " - it was " + card), 1u) << log.all();
  EXPECT_EQ(volume()->mountPoint, other);
  EXPECT_EQ(volume()->previousMountPoints, (std::vector<std::string>{card}));

  // The one line comes from the removal inside moveCardTo().
  EXPECT_EQ(log.count("switches to its shadow"), 1u);
  shadow->volumeRemoved(media + "/NEVER");
  EXPECT_EQ(log.count("switches to its shadow"), 1u) << "a root never recorded changes nothing";
}

// The volume's own root is updated as usual, but the old root is held back: paths under it now
// belong to the other disk, and moving them would take away that disk's favourites.
TEST_F(VolumesTest, AnOldRootAnotherDiskHoldsIsNotReturned) {
  write(card + "/IMG_1.JPG", "jpeg");
  makeShadow();
  recordNow(card);
  // A line in the format of Linux's mountinfo that puts a different device, /dev/sdc1, at the
  // card's old root.
  extraMounts = "42 27 8:33 / " + card + " rw,nosuid shared:14 - vfat /dev/sdc1 rw\n";
  moveCardTo(media + "/CARD1");
  OfflineLog log;
  EXPECT_EQ(shadow->volumeArrived(media + "/CARD1"), std::nullopt);
  EXPECT_EQ(log.count("came back on " + media + "/CARD1"), 1u);
  EXPECT_EQ(log.count(card + " is another disk now: the favourites that point there are not moved"), 1u)
      << log.all();
  EXPECT_EQ(volume()->mountPoint, media + "/CARD1");
}

TEST_F(VolumesTest, ThumbnailsAreReKeyedOncePerFolderFromEveryEarlierRoot) {
  RecordingCache cache;
  // The same two photos are written under all three roots in advance, because moving the card does
  // not carry its files along.
  for (const std::string& root : {card, media + "/CARD1", media + "/CARD2"}) {
    write(root + "/DCIM/A.JPG", "jpeg");
    write(root + "/DCIM/B.JPG", "jpeg");
  }
  makeShadow();
  shadow->setCache(&cache);
  recordNow(card + "/DCIM");
  // There is no earlier root yet, so nothing can be moved.
  EXPECT_TRUE(cache.moves.empty());
  moveCardTo(media + "/CARD1");
  shadow->volumeArrived(media + "/CARD1");
  moveCardTo(media + "/CARD2");
  shadow->volumeArrived(media + "/CARD2");
  OfflineLog log;
  // Recorded twice in a row: the first run moves the thumbnails, the second must find the folder
  // already done.
  recordNow(media + "/CARD2/DCIM");
  recordNow(media + "/CARD2/DCIM");
  const std::string to = media + "/CARD2/DCIM/";
  // Two earlier roots with two photos each give four moves, the oldest root first. CARD1 counts
  // although nothing was recorded while the card was there.
  EXPECT_EQ(cache.moves, (std::vector<std::pair<std::string, std::string>>{
                             {card + "/DCIM/A.JPG", to + "A.JPG"},
                             {card + "/DCIM/B.JPG", to + "B.JPG"},
                             {media + "/CARD1/DCIM/A.JPG", to + "A.JPG"},
                             {media + "/CARD1/DCIM/B.JPG", to + "B.JPG"},
                         }));
  EXPECT_EQ(log.count("thumbnails re-keyed for DCIM (the disk came back on another root)"), 1u);
  // This list is what keeps the second recording from moving the thumbnails again.
  EXPECT_EQ(volume()->rekeyedFolders, (std::vector<std::string>{"DCIM"}));
}

// A tree with a package folder, a linked folder and a linked photo.
void makeTree(const std::string& card) {
  ShadowTest::write(card + "/DCIM/100/a.jpg", "jpeg");
  fs::create_directories(card + "/DCIM/101");
  ShadowTest::write(card + "/Lib.photoslibrary/b.jpg", "jpeg");
  // Points back into the same tree; following it would record DCIM's photos a second time under
  // another name.
  fs::create_directory_symlink(card + "/DCIM", card + "/linkdir");
  fs::create_symlink(card + "/DCIM/100/a.jpg", card + "/linked.jpg");
}

// The first walk gives the same result on both file systems; they differ on the second, where only
// ext4's folder times are relied on to skip a folder.
TEST_F(VolumesTest, WarmingARealTree) {
  for (const char* type : {"vfat", "ext4"}) {
    SCOPED_TRACE(type);
    fs::remove_all(store);
    // Set before SetUp() so that the card is mounted with this type.
    cardType = type;
    SetUp();
    makeTree(card);
    makeShadow();
    OfflineLog log;
    shadow->warmTree({card});
    shadow->waitUntilIdle();
    // The four are the root, DCIM, DCIM/100 and DCIM/101; the last is empty but recorded all the
    // same. The package and the linked folder are not entered.
    EXPECT_EQ(log.count("shadow of CARD updated (4 folders recorded, 0 already good)"), 1u) << log.all();
    const auto v = volume();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->folders.at("").subfolders, (std::vector<std::string>{"DCIM"}));
    EXPECT_EQ(v->folders.at("").files.size(), 1u);
    // A linked photo is recorded as a file, unlike a linked folder, which is neither entered nor
    // listed.
    EXPECT_EQ(v->folders.at("").files.at(0).name, "linked.jpg");
    EXPECT_EQ(v->folders.at("DCIM").subfolders, (std::vector<std::string>{"100", "101"}));
    EXPECT_FALSE(v->folders.count("Lib.photoslibrary"));
    EXPECT_FALSE(v->folders.count("linkdir"));
    EXPECT_EQ(v->mtimeTrusted, std::string(type) == "ext4");
    shadow->warmTree({card});
    shadow->waitUntilIdle();
    // On ext4 the second walk finds all four folders good. On vfat it records them again and logs
    // the same line as the first walk, hence the count of 2.
    if (std::string(type) == "ext4")
      EXPECT_EQ(log.count("shadow of CARD updated (0 folders recorded, 4 already good)"), 1u) << log.all();
    else
      EXPECT_EQ(log.count("shadow of CARD updated (4 folders recorded, 0 already good)"), 2u) << log.all();
    TearDown();
  }
}

// Refuses each request until grant is set. Refusals are counted in asks as well, which is how a
// test sees that a walk has got as far as the governor; holds goes up and down with the slot and
// must end at 0.
class RefusingGovernor : public pm::model::Governor {
public:
  std::optional<double> backgroundPause() override { return std::nullopt; }
  bool tryBeginBackgroundTask(const std::string& name) override {
    EXPECT_EQ(name, "offline-walk");
    ++asks;
    if (!grant.load()) return false;
    ++holds;
    return true;
  }
  void endBackgroundTask() override { --holds; }
  std::atomic<int> asks{0};
  std::atomic<int> holds{0};
  std::atomic<bool> grant{false};
};

TEST_F(VolumesTest, ASecondWalkSupersedesOneWaitingAtTheGovernor) {
  makeTree(card);
  RefusingGovernor governor;
  OfflineDiskShadow::Config config;
  config.governor = &governor;
  makeShadow(std::move(config));
  OfflineLog log;
  shadow->warmTree({card});
  // Makes sure the first walk has been refused before the second begins; otherwise there might be
  // nothing waiting to supersede.
  ASSERT_TRUE(pm::test::eventually([&] { return governor.asks.load() != 0; }));
  ASSERT_GT(governor.asks.load(), 0);
  EXPECT_FALSE(volume()) << "nothing recorded without the slot";
  governor.grant = true;
  shadow->warmTree({card});
  shadow->waitUntilIdle();
  // Only the second walk reports: the one it replaced ends without a summary line.
  EXPECT_EQ(log.count("shadow of CARD updated"), 1u) << log.all();
  EXPECT_EQ(governor.holds.load(), 0) << "the slot is given back";
  EXPECT_TRUE(volume());
}

// A root that belongs to no known volume is passed over just like an empty list, without a log
// line.
TEST_F(VolumesTest, AnEmptyRootListOrAnUnknownRootDoesNothing) {
  makeShadow();
  OfflineLog log;
  shadow->warmTree({});
  shadow->warmTree({"/proc/none"});
  shadow->waitUntilIdle();
  EXPECT_EQ(log.count("shadow of"), 0u);
}

// The card's index as a stored file (photos with and without orientation), loaded while the
// card is away.
class AnswersTest : public ShadowTest {
protected:
  // The index is written and the card unplugged before start(), because a load treats a connected
  // volume differently from one that is away. Nothing is recorded: all the answers come from the
  // stored file.
  void SetUp() override {
    ShadowTest::SetUp();
    // Only O7.JPG and O1.JPG have an orientation. The other entries leave it out, which is not the
    // same as having orientation 1.
    const std::string files = R"({"name":"O7.JPG","mtime":12.5,"size":99,"exifOrientation":7},)"
                              R"({"name":"O1.JPG","exifOrientation":1},{"name":"NONE.JPG"},)"
                              R"({"name":"P1.JPG"},{"name":"P2.JPG"},{"name":"P3.JPG"},{"name":"P4.JPG"})";
    write(store + "/1234-abcd/index.json", R"({"volumeUUID":"1234-abcd","mountPoint":")" + card +
                                               R"(","folders":{"DCIM":{"files":[)" + files + "]}}}");
    unplug();
    makeShadow().start();
    shadow->waitUntilIdle();
  }
  std::string photo(const std::string& name) const { return card + "/DCIM/" + name; }
};

TEST_F(AnswersTest, OrientationFromTheShadow) {
  OfflineLog log;
  // EXIF orientation 7 is mirrored and turned, given as {true, 1}; orientation 1 is the plain
  // image, {false, 0}.
  EXPECT_EQ(shadow->orientationOf(photo("O7.JPG")), (pm::xmp::XMPOrientation{true, 1}));
  EXPECT_EQ(shadow->orientationOf(photo("O1.JPG")), (pm::xmp::XMPOrientation{false, 0}));
  EXPECT_EQ(shadow->orientationOf(photo("NONE.JPG")), std::nullopt);
  // Asked a second time to show that the notice below is logged once per photo, not once per
  // question.
  EXPECT_EQ(shadow->orientationOf(photo("NONE.JPG")), std::nullopt);
  EXPECT_EQ(log.count("NONE.JPG: the file's EXIF orientation is not in the shadow: the rotation is computed "
                      "as if it were 1"),
            1u);
  const auto identity = shadow->sourceIdentityOf(photo("O7.JPG"));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->mtime, 12.5);
  EXPECT_EQ(identity->size, 99);

  RecordingCache cache;
  shadow->setCache(&cache);
  // With the card back, none of the lookups may answer, even for O7.JPG whose facts are known: the
  // real file is the source again.
  plug();
  shadow->volumeArrived(card);
  for (const char* name : {"O7.JPG", "NONE.JPG", "P1.JPG"}) {
    EXPECT_FALSE(shadow->orientationOf(photo(name))) << name;
    EXPECT_FALSE(shadow->sourceIdentityOf(photo(name))) << name;
    EXPECT_FALSE(shadow->transformStateOf(photo(name))) << name;
    EXPECT_FALSE(shadow->containerNameOf(photo(name))) << name;
    EXPECT_FALSE(shadow->shadowSidecarPath(photo(name), false)) << name;
  }
  // The shadow turns the question down before it reaches the cache.
  EXPECT_EQ(cache.currentAsks.load(), 0);
}

// A thumbnail can only be shown from what the cache holds, so the current state is used if it is
// held, and otherwise a held one stands in. The answer is the chosen state together with the
// suffix it is stored under.
TEST_F(AnswersTest, TheRecipeChosenForAPhotoAway) {
  using State = pm::offline::XMPTransformState;
  const State none{};
  const State turned{{false, 1}, ""};
  const State cropped{{false, 0}, "crop 0.1 0.1 0.9 0.9"};
  const State mirrored{{true, 0}, ""};
  struct Case {
    const char* photo;
    State current;
    std::vector<pm::offline::ThumbnailCache::CachedRecipe> held;
    State state;
    std::optional<std::string> suffix;
  };
  // P1's current crop is held as "c" and wins over the earlier entries. P2's crop is not held: the
  // plain "a" is passed over for "b", the first entry with a transform. P3 is plain, which is not
  // held, so it gets "a". P4 has nothing held and keeps its current state without a suffix.
  const std::vector<Case> cases = {
      {"P1.JPG", cropped, {{"a", none}, {"b", turned}, {"c", cropped}}, cropped, "c"},
      {"P2.JPG", cropped, {{"a", none}, {"b", mirrored}, {"c", turned}}, mirrored, "b"},
      {"P3.JPG", none, {{"a", turned}, {"b", cropped}}, turned, "a"},
      {"P4.JPG", turned, {}, turned, std::nullopt},
  };
  RecordingCache cache;
  for (const Case& c : cases) {
    cache.current[photo(c.photo)] = c.current;
    cache.held[photo(c.photo)] = c.held;
  }
  // This empty answer must not be remembered, since P1.JPG gets a real one as soon as the cache is
  // set.
  EXPECT_FALSE(shadow->transformStateOf(photo("P1.JPG"))) << "no cache installed";
  shadow->setCache(&cache);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
    EXPECT_EQ(shadow->transformStateOf(photo(c.photo)), c.state);
    EXPECT_EQ(shadow->containerNameOf(photo(c.photo)), c.suffix);
  }
  // Four photos with two questions each make eight, but the second question of each pair is
  // answered from the first one's result.
  EXPECT_EQ(cache.currentAsks.load(), 4) << "each photo's state is computed once";

  // The cache's own hooks, asked while the shadow asks the cache, answer nothing.
  cache.reenter = [this](const std::string& path) { return shadow->transformStateOf(path).has_value(); };
  // A photo not asked about so far: the answers for P1 to P4 are kept, so asking for those would
  // not reach the cache and the nested call would never run.
  cache.current[photo("O7.JPG")] = turned;
  EXPECT_EQ(shadow->transformStateOf(photo("O7.JPG")), turned);
  // One more than before: the nested question was turned away without asking the cache again,
  // while the outer one still got its answer.
  EXPECT_EQ(cache.currentAsks.load(), 5);
  EXPECT_FALSE(cache.reentered.load());
}

} // namespace
} // namespace offline_test
