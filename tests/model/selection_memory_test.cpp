// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered selection: its preferences and notices, the multi-selection, the held path,
// and the folder model's moved selection and sort-metadata warming.
#include "tests/model/folder_manager_fixture.h"

#include <chrono>
#include <map>
#include <thread>

namespace {

using pm::model::BrowserItem;
using pm::model::FolderManagerTestAccess;
using pm::model::ImageFile;
using pm::model::kSelectedFolderKey;
using pm::model::kSelectedImageKey;
using pm::model::SelectionMemory;
using pm::model::testing::makePhotoFolder;

// Checks what the remembered selection stores, whom it tells and when it forgets. The first tests
// use a SelectionMemory over an in-memory store, with a fake listing in place of the folder model
// and each notice recorded as text, so that both the number and the order of notices can be
// compared. The rest run the folder model on real folders or made-up items, with a fake clock and
// a main queue the tests drain by hand. Paths are compared in normalised form throughout, so a
// different spelling of a path is not a new selection.
ImageFile photo(const std::string& path) {
  return ImageFile(path, pm::model::nextImageSerial(), 0, std::nullopt, false, nullptr, std::nullopt);
}

// A listing the selection asks about.
struct FakeListing : pm::model::SelectionImageSource {
  // Keyed by the key of the ImageFile rather than the path as given, because lookups arrive with
  // that key.
  std::map<std::string, ImageFile> byKey;
  void add(const std::string& path) {
    ImageFile f = photo(path);
    byKey[f.key] = f;
  }
  // The pointer leads into the map, so it is valid only until that entry is removed. A null result
  // means the photo is not listed.
  const ImageFile* imageForPath(const std::string& key) override {
    const auto it = byKey.find(key);
    return it == byKey.end() ? nullptr : &it->second;
  }
};

// The memory with an in-memory store and its notices counted in order.
struct Memory {
  // The existence test receives a path and a kind, 0 for a photo and 1 for a folder. By default
  // every path exists and nothing is stored.
  explicit Memory(
      const SelectionMemory::ExistenceTest& exists = [](const std::string&, int) { return true; },
      const std::map<std::string, std::string>& stored = {}) {
    // The stored values must be in place before the SelectionMemory is built, because it loads and
    // checks them in its constructor.
    for (const auto& [k, v] : stored) prefs.setString(k, v);
    memory = std::make_unique<SelectionMemory>(&prefs, exists);
    memory->onChange = [this] { events.push_back("change"); };
    memory->onSelectionChanged = [this](const std::optional<std::string>& image,
                                        const std::vector<std::string>& multi) {
      // Records the photo, or "-" for none, and the size of the multi-selection. Selecting b.jpg
      // among three chosen photos gives "selection /p/b.jpg 3".
      events.push_back("selection " + image.value_or("-") + " " + std::to_string(multi.size()));
    };
  }
  // Declared before memory, which keeps a pointer to it and so has to be destroyed first.
  pm::model::MemoryPrefsStore prefs;
  std::unique_ptr<SelectionMemory> memory;
  std::vector<std::string> events;
};

TEST(SelectionMemory, SelectingAPhotoReplacesTheFolderInThePreferences) {
  Memory m([](const std::string&, int) { return true; }, {{kSelectedFolderKey, "/p/album"}});
  EXPECT_EQ(m.memory->selectedFolder(), "/p/album");

  m.memory->selectImage("/p/a.jpg");
  EXPECT_EQ(m.prefs.getString(kSelectedImageKey), "/p/a.jpg");
  EXPECT_FALSE(m.prefs.getString(kSelectedFolderKey).has_value());
  EXPECT_FALSE(m.memory->selectedFolder().has_value());
  // Selecting tells onSelectionChanged first and onChange second; the comparison fixes that order.
  EXPECT_EQ(m.events, (std::vector<std::string>{"selection /p/a.jpg 0", "change"}));

  // Other spellings of the same photo change nothing.
  m.events.clear();
  // A trailing slash, a doubled slash and a "." component all normalise to /p/a.jpg, which is
  // already selected, so neither callback runs.
  for (const char* same : {"/p/a.jpg/", "/p//a.jpg", "/p/./a.jpg"}) m.memory->selectImage(std::string(same));
  EXPECT_TRUE(m.events.empty());
  // Another letter case is another file.
  m.memory->selectImage(std::string("/p/A.jpg"));
  EXPECT_EQ(m.events, (std::vector<std::string>{"selection /p/A.jpg 0", "change"}));

  // Selecting a folder clears the photo and tells both callbacks.
  m.events.clear();
  m.memory->selectFolder(std::string("/p/album"));
  EXPECT_EQ(m.events, (std::vector<std::string>{"selection - 0", "change"}));
  EXPECT_FALSE(m.prefs.getString(kSelectedImageKey).has_value());
  EXPECT_EQ(m.prefs.getString(kSelectedFolderKey), "/p/album");
  // None and empty count as no selection.
  m.events.clear();
  // Nothing is selected as a photo at this point, so selecting nothing again is no change and
  // sends no notice.
  m.memory->selectImage(std::string());
  m.memory->selectImage(std::nullopt);
  EXPECT_TRUE(m.events.empty());
}

TEST(SelectionMemory, TheMultiSelectionSurvivesOnlySelectingOneOfItsPhotos) {
  struct Case {
    std::optional<std::string> select;
    size_t multiAfter;
    std::vector<std::string> events;
  };
  // b.jpg belongs to the three chosen photos, so all three stay. x.jpg does not, and no photo at
  // all belongs to none, so both empty the multi-selection.
  const Case cases[] = {
      {"/p/b.jpg", 3, {"selection /p/b.jpg 3", "change"}},
      {"/p/x.jpg", 0, {"selection /p/x.jpg 0", "change"}},
      {std::nullopt, 0, {"selection - 0", "change"}},
  };
  for (const Case& c : cases) {
    Memory m;
    m.memory->selectImage("/p/a.jpg");
    // Set after selecting a.jpg, and events are cleared afterwards, so only the notices of the
    // selection under test are compared.
    m.memory->setMultiSelection({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    m.events.clear();
    m.memory->selectImage(c.select);
    SCOPED_TRACE(c.select.value_or("none"));
    EXPECT_EQ(m.memory->multiSelection().size(), c.multiAfter);
    EXPECT_EQ(m.events, c.events);
  }

  Memory m;
  m.memory->setMultiSelection({"/p/a.jpg", "/p/b.jpg"});
  m.events.clear();
  // "/p//b.jpg" has the same key as "/p/b.jpg", so this list equals the one already set. The
  // swapped order further down does count as a change.
  m.memory->setMultiSelection({"/p/a.jpg", "/p//b.jpg"});
  EXPECT_TRUE(m.events.empty()) << "same keys in the same order";
  m.memory->setMultiSelection({"/p/b.jpg", "/p/a.jpg"});
  EXPECT_EQ(m.events, (std::vector<std::string>{"selection - 2", "change"}));
  EXPECT_FALSE(m.prefs.getString(kSelectedImageKey).has_value()) << "the multi-selection is not saved";

  // Clearing with nothing selected still reports a change, but no new selection.
  m.events.clear();
  m.memory->clear();
  EXPECT_EQ(m.events, (std::vector<std::string>{"change"}));
}

TEST(SelectionMemory, LoadingForgetsPathsThatAreGone) {
  struct Case {
    bool imageExists, folderExists;
  };
  // Covers the photo gone, the folder gone and both gone, to show that one lost path does not take
  // the other with it.
  for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
    std::vector<std::pair<std::string, int>> asked;
    Memory m(
        [&](const std::string& path, int kind) {
          asked.emplace_back(path, kind);
          return kind == 0 ? c.imageExists : c.folderExists;
        },
        {{kSelectedImageKey, "/media/u/CARD/a.jpg"}, {kSelectedFolderKey, "/p/album/"}});
    // Each path is asked about once, the photo before the folder. The folder is normalised first,
    // so "/p/album/" is asked about as "/p/album".
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{"/media/u/CARD/a.jpg", 0}, {"/p/album", 1}}));
    EXPECT_EQ(m.memory->selectedImage().has_value(), c.imageExists);
    // A path that fails the test is removed from the preferences too, not just from memory.
    EXPECT_EQ(m.prefs.getString(kSelectedImageKey).has_value(), c.imageExists);
    EXPECT_EQ(m.memory->selectedFolder().has_value(), c.folderExists);
    EXPECT_EQ(m.prefs.getString(kSelectedFolderKey).has_value(), c.folderExists);
    EXPECT_TRUE(m.events.empty()) << "loading sends no notice";
  }
  // An empty remembered path is dropped without asking.
  Memory empty([](const std::string&, int) { return true; }, {{kSelectedImageKey, ""}});
  EXPECT_FALSE(empty.prefs.getString(kSelectedImageKey).has_value());
  // Without a test the file system answers.
  const std::string dir = makePhotoFolder("remembered", 1);
  Memory disk({}, {{kSelectedImageKey, dir + "/IMG_0001.jpg"}, {kSelectedFolderKey, dir + "/IMG_0001.jpg"}});
  EXPECT_EQ(disk.memory->selectedImage(), dir + "/IMG_0001.jpg");
  EXPECT_FALSE(disk.memory->selectedFolder().has_value()) << "a file is not a folder";
}

TEST(SelectionMemory, ValidateForgetsAPhotoThatIsNoLongerListed) {
  Memory m;
  m.memory->selectImage("/p/a.jpg");
  m.events.clear();
  // Without a source there is no listing to judge by, so validate() answers false but keeps the
  // selection and sends no notice.
  EXPECT_FALSE(m.memory->validate()) << "no image source";
  EXPECT_TRUE(m.events.empty());
  EXPECT_EQ(m.memory->rememberedImage(), nullptr);

  FakeListing listing;
  listing.add("/p/a.jpg");
  m.memory->setImageSource(&listing);
  EXPECT_TRUE(m.memory->validate());
  ASSERT_NE(m.memory->rememberedImage(), nullptr);
  EXPECT_EQ(m.memory->rememberedImage()->path, "/p/a.jpg");

  // This also ends the life of the ImageFile that rememberedImage() pointed to, so the pointer
  // must be fetched anew each time.
  listing.byKey.clear();
  EXPECT_FALSE(m.memory->validate());
  EXPECT_FALSE(m.memory->selectedImage().has_value());
  EXPECT_FALSE(m.prefs.getString(kSelectedImageKey).has_value());
  EXPECT_FALSE(m.prefs.getString(kSelectedFolderKey).has_value());
  // The order is the reverse of selectImage: onChange comes first here and onSelectionChanged
  // second.
  EXPECT_EQ(m.events, (std::vector<std::string>{"change", "selection - 0"}));
}

TEST(SelectionMemory, AHeldPathWaitsForItsListingUntilTheDeadline) {
  pm::model::testing::FakeClock clock;
  // holdSelection takes a number of seconds, not a time, so it must read the current time itself.
  // Installing the fake clock makes its deadline match the times passed to applyHeldSelection.
  pm::model::testing::ScopedClock installed(clock);
  FakeListing listing;
  listing.add("/p/listed.jpg");
  Memory m;
  m.memory->setImageSource(&listing);

  // A listed photo is selected straight away, so the zero wait does not matter here. It does for
  // the unlisted one below.
  m.memory->holdSelection("/p/listed.jpg", 0);
  EXPECT_EQ(m.memory->selectedImage(), "/p/listed.jpg") << "already listed: selected at once";
  EXPECT_FALSE(m.memory->hasHeldSelection());

  m.memory->holdSelection("/p/new.jpg", 0);
  EXPECT_FALSE(m.memory->hasHeldSelection()) << "0 seconds: forgotten at once";

  m.memory->holdSelection("/p/new.jpg", 10);
  EXPECT_TRUE(m.memory->hasHeldSelection());
  // True means still waiting. False means nothing is left to wait for, whether the photo was
  // selected or the deadline passed, so the selection has to be checked as well.
  EXPECT_TRUE(m.memory->applyHeldSelection(clock.wallSeconds() + 9.9));
  listing.add("/p/new.jpg");
  EXPECT_FALSE(m.memory->applyHeldSelection(clock.wallSeconds() + 9.9));
  EXPECT_EQ(m.memory->selectedImage(), "/p/new.jpg");
  EXPECT_FALSE(m.memory->hasHeldSelection());

  m.memory->holdSelection("/p/late.jpg", 10);
  EXPECT_FALSE(m.memory->applyHeldSelection(clock.wallSeconds() + 10)) << "deadline reached";
  EXPECT_FALSE(m.memory->hasHeldSelection());
  // Listing the photo after the deadline has no effect, because the hold was already dropped.
  listing.add("/p/late.jpg");
  EXPECT_FALSE(m.memory->applyHeldSelection(clock.wallSeconds() + 10));
  EXPECT_EQ(m.memory->selectedImage(), "/p/new.jpg");
}

using ModelSelection = pm::model::testing::ModelFixture;

TEST_F(ModelSelection, AHeldPhotoIsSelectedByTheFirstListingThatHoldsIt) {
  const std::string dir = makePhotoFolder("held", 1);
  model->navigateTo(dir);
  settle();
  const std::string later = dir + "/IMG_0002.jpg";
  model->selection().holdSelection(later, 10);
  EXPECT_TRUE(model->selection().hasHeldSelection());
  // The two advances of 3 seconds add up to 6, which keeps both rescans inside the 10 seconds of
  // the hold.
  clock.advance(3);
  model->rescanNow();
  settle();
  EXPECT_TRUE(model->selection().hasHeldSelection()) << "not listed yet";
  ASSERT_TRUE(pm::test::writeFile(later, pm::model::testing::jpegBytes()));
  clock.advance(3);
  model->rescanNow();
  settle();
  EXPECT_EQ(model->selection().selectedImage(), later);
  EXPECT_FALSE(model->selection().hasHeldSelection());
  EXPECT_EQ(model->prefs().getString(kSelectedImageKey), later);
}

TEST_F(ModelSelection, ValidateAfterAListingWithoutThePhotoClearsBothKeys) {
  const std::string dir = makePhotoFolder("validate", 2);
  model->navigateTo(dir);
  settle();
  model->prefs().setString(kSelectedFolderKey, dir);
  model->selection().selectImage(dir + "/IMG_0002.jpg");
  EXPECT_TRUE(model->validateSelection());
  ASSERT_EQ(std::remove((dir + "/IMG_0002.jpg").c_str()), 0);
  clock.advance(3);
  model->rescanNow();
  settle();
  // Shows that the rescan has removed the deleted photo from the listing before the selection is
  // validated against it.
  EXPECT_EQ(model->images().size(), 1u);
  EXPECT_FALSE(model->validateSelection());
  EXPECT_FALSE(model->selection().selectedImage().has_value());
  EXPECT_FALSE(model->prefs().getString(kSelectedImageKey).has_value());
  EXPECT_FALSE(model->prefs().getString(kSelectedFolderKey).has_value());
}

TEST_F(ModelSelection, AMovedSelectionIsSelectedThreeTimesThenForgotten) {
  const std::string dir = makePhotoFolder("moved", 2);
  model->navigateTo(dir);
  settle();
  const std::string first = dir + "/IMG_0001.jpg";
  const std::string second = dir + "/IMG_0002.jpg";
  // Built by hand instead of by a rename, so the test can set a short deadline. present has to be
  // set as well, since a default record counts as no hold.
  pm::model::RenameHold record;
  record.folder = dir;
  record.image = second;
  record.deadline = clock.wallSeconds() + 5;
  record.present = true;
  FolderManagerTestAccess::setMovedSelection(*model, record);

  // A different folder selects nothing but leaves the record in place: the next call uses it
  // without setting it again.
  FolderManagerTestAccess::reapplyMovedSelection(*model, dir + "/other");
  EXPECT_FALSE(model->selection().selectedImage().has_value()) << "another folder";

  FolderManagerTestAccess::reapplyMovedSelection(*model, dir + "/");
  EXPECT_EQ(model->selection().selectedImage(), second) << "at once";
  // Moving the selection away before each step makes the next repeat visible; otherwise the photo
  // would simply still be selected.
  model->selection().selectImage(first);
  main.drain();
  EXPECT_EQ(model->selection().selectedImage(), second) << "after the queued UI work";
  model->selection().selectImage(first);
  clock.advance(0.39);
  main.drain();
  EXPECT_EQ(model->selection().selectedImage(), first);
  clock.advance(0.01);
  main.drain();
  EXPECT_EQ(model->selection().selectedImage(), second) << "0.4 s later";
  EXPECT_FALSE(FolderManagerTestAccess::movedSelection(*model).present) << "then forgotten";
  model->selection().selectImage(first);
  // The third selection was the last one, so more time and another drain leave the user's choice
  // alone.
  clock.advance(1);
  main.drain();
  EXPECT_EQ(model->selection().selectedImage(), first);

  // A record past its deadline is dropped without selecting.
  record.deadline = clock.wallSeconds();
  FolderManagerTestAccess::setMovedSelection(*model, record);
  FolderManagerTestAccess::reapplyMovedSelection(*model, dir);
  EXPECT_EQ(model->selection().selectedImage(), first);
  EXPECT_FALSE(FolderManagerTestAccess::movedSelection(*model).present);
}

TEST_F(ModelSelection, PreloadingWarmsTheFirst600OfALargeFolderAndResortsWhenTheSortNeedsIt) {
  struct Case {
    int photos;
    size_t warmed;
  };
  // 5000 photos are still warmed completely, while 6000 are cut to the first 600, so the limit
  // between the two lies above 5000.
  for (const Case c : {Case{3, 3}, Case{5000, 5000}, Case{6000, 600}}) {
    std::vector<BrowserItem> items;
    // The folder leads the list but is not warmed: the first requested path is IMG_0.jpg, and the
    // folder is not in the count.
    items.emplace_back(std::string_view("/p/sub"));
    for (int i = 0; i < c.photos; ++i) items.emplace_back(photo("/p/IMG_" + std::to_string(i) + ".jpg"));
    FolderManagerTestAccess::preloadMetadata(*model, items);
    const std::vector<std::string> warmed = model->sortWarmer().lastRequestedPaths();
    ASSERT_EQ(warmed.size(), c.warmed) << c.photos;
    EXPECT_EQ(warmed.front(), "/p/IMG_0.jpg");
    drainAll();
  }
  settle();

  // Which sorts are redone once the warmer finished: capture date always, size only when a
  // size was missing.
  struct SortCase {
    int key;
    bool sized;
    bool refilters;
  };
  // Key 1 is redone even with a known size. Key 3 is redone only without one, and keys 0 and 2 are
  // not redone.
  for (const SortCase c : {SortCase{0, false, false}, SortCase{1, true, true}, SortCase{3, true, false},
                           SortCase{3, false, true}, SortCase{2, false, false}}) {
    model->sortPreference().selectKey(c.key);
    // Lets whatever the change of sort started finish, so that filtering seen later comes from the
    // warmer.
    settle();
    ImageFile f = photo("/p/IMG_1.jpg");
    if (c.sized) f.fileSize = 10;
    FolderManagerTestAccess::preloadMetadata(*model, {BrowserItem(f)});
    ASSERT_FALSE(model->filtering());
    // The warmer reads on its own thread and posts its progress when the read is done.
    ASSERT_TRUE(pm::test::eventually([&] { return main.pending() != 0; }));
    main.drain();
    // Read straight after the drain and before settle(), which would let the new filtering finish
    // and hide it.
    EXPECT_EQ(model->filtering(), c.refilters) << c.key << " " << c.sized;
    settle();
  }
}

} // namespace
