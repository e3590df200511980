// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes coming and going under the open folder and the favourites, a card that comes back
// under another mount point, and the folder reopened at start with the scroll offset.
#include "tests/model/favorites_fixture.h"

#include <algorithm>

namespace pm::model::testing {
namespace {

// Looks for the bit in each collected mask, since a step may send several notifications and the
// wanted bit need not be in the last one. An empty list gives false.
bool hasMask(const std::vector<unsigned>& masks, unsigned bit) {
  return std::any_of(masks.begin(), masks.end(), [bit](unsigned m) { return (m & bit) != 0; });
}

class Volumes : public FavoritesFixture {
protected:
  void SetUp() override {
    FavoritesFixture::SetUp();
    // The card is a plain directory inside a temporary parent, so a rename within that parent can
    // take it away or bring it back under another name with its photos intact.
    media = pm::test::makeTempDir("media");
    card = media + "/CARD";
    makeFolders(card + "/Photos/2024");
    for (const char* name : {"/IMG_1.jpg", "/IMG_2.jpg"})
      ASSERT_TRUE(pm::test::writeFile(card + "/Photos/2024" + name, jpegBytes()));
    installCard(card);
    // A second favourite outside the card, which must keep its path when the card moves.
    other = makePhotoFolder("other", 1);
  }
  // An unplugged card leaves its mount point empty (here: missing), as on a real system.
  void unplug() {
    // The directory is moved aside rather than deleted, so that replug can bring the same files
    // back. A failed ASSERT leaves this helper before plugCard, but the calling test goes on.
    ASSERT_EQ(std::rename(card.c_str(), (media + "/away").c_str()), 0);
    plugCard(std::nullopt);
  }
  // Needs an earlier unplug, because it renames the directory that unplug set aside. Passing card
  // puts it back where it was; passing another path plays the same card under a new mount point.
  void replug(const std::string& at) {
    ASSERT_EQ(std::rename((media + "/away").c_str(), at.c_str()), 0);
    plugCard(at);
  }
  std::string media, card, other;
};

TEST_F(Volumes, UnpluggingShowsTheShadowAndReplugRescans) {
  OfflineListing listing;
  // The shadow lists three subfolders and four files while the disk holds two photos and no
  // subfolder, so the counts below tell which source the model is showing.
  listing.subfolders = {card + "/Photos/2024/a", card + "/Photos/2024/b", card + "/Photos/2024/c"};
  for (int i = 0; i < 4; ++i) listing.files.push_back({card + "/Photos/2024/S" + std::to_string(i) + ".jpg", 1e9, i < 2});
  movingShadow.listings[card + "/Photos/2024"] = listing;
  model->setFavoritePaths({card + "/Photos", other});
  model->navigateTo(card + "/Photos/2024");
  settle();
  ASSERT_EQ(model->images().size(), 2u);
  // Drops what opening the folder produced, so the expectations below see the unmount alone.
  masks.clear();
  search.calls.clear();

  unplug();
  ASSERT_TRUE(pm::platform::isSecondaryVolumeUnavailable(card + "/Photos/2024"));
  // The path goes in with a trailing slash, while the search call and the log line expected below
  // carry it without one: both spellings must mean the same volume.
  model->volumeDidUnmount(card + "/");
  settle();
  EXPECT_FALSE(model->volumeOnline());
  EXPECT_TRUE(hasMask(masks, kChangeAvailability));
  EXPECT_EQ(*model->currentFolder(), card + "/Photos/2024") << "the folder stays open, offline";
  EXPECT_EQ(model->images().size(), 4u) << "the shadow's listing";
  EXPECT_EQ(model->scanTally().folders, 3);
  EXPECT_EQ(search.calls, (std::vector<std::string>{"volume " + card + " off"}));
  EXPECT_EQ(logTail.count("disco scollegato: " + card), 1u);
  // Token 0 means that no watch is running.
  EXPECT_EQ(model->watchToken(), 0u);

  masks.clear();
  const int before = listed();
  replug(card);
  model->volumeDidMount(card);
  settle();
  EXPECT_TRUE(model->volumeOnline());
  EXPECT_TRUE(hasMask(masks, kChangeAvailability));
  EXPECT_GT(listed(), before) << "rescanned";
  // Back to the two photos on disk: the shadow's four files must not linger or be merged in.
  EXPECT_EQ(model->images().size(), 2u);
  EXPECT_EQ(logTail.count("disco collegato: " + card), 1u);
  EXPECT_NE(std::find(search.calls.begin(), search.calls.end(), "root " + card + "/Photos on"),
            search.calls.end());
  // These calls are not cleared during the test, so the comparison pins the whole order: the
  // removal, the arrival, and after it the reconcile and the warm call.
  EXPECT_EQ(movingShadow.calls, (std::vector<std::string>{"removed " + card, "arrived " + card,
                                                          "reconcile " + card, "warm 1"}));
}

TEST_F(Volumes, TheCardBackElsewhereCarriesTheFavouritesAndTheOpenFolder) {
  model->setFavoritePaths({card + "/Photos", other});
  // Visiting the other folder first puts an entry into the back history, which the comparison
  // after the move relies on.
  model->navigateTo(other);
  model->navigateTo(card + "/Photos/2024");
  settle();
  const uint64_t oldId = favorite(0).id;
  const std::vector<std::string> history = model->backHistory();
  unplug();
  model->volumeDidUnmount(card);
  settle();

  const std::string card1 = media + "/CARD1";
  replug(card1);
  // The shadow's answer to where the card was before. It has to be set before volumeDidMount,
  // which is when the move is worked out.
  movingShadow.previousRoot = card;
  const int before = listed();
  masks.clear();
  model->volumeDidMount(card1);
  settle();
  EXPECT_EQ(paths(), (std::vector<std::string>{card1 + "/Photos", other}));
  // A favourite that moves gets a new id, so an id kept from before the move no longer finds it.
  EXPECT_NE(favorite(0).id, oldId);
  EXPECT_TRUE(favorite(0).volumeAvailable);
  EXPECT_EQ(*model->currentFolder(), card1 + "/Photos/2024");
  EXPECT_EQ(model->backHistory(), history) << "moved, not reopened";
  EXPECT_GT(listed(), before) << "then rescanned";
  EXPECT_EQ(model->images().size(), 2u);
  EXPECT_TRUE(model->volumeOnline());
  EXPECT_TRUE(hasMask(masks, kChangeFavorites));
  // One local copy of the log, so that both searches give iterators into the same vector and
  // comparing them compares positions. Both lines must be found first, or the comparison would run
  // on end().
  const std::vector<std::string> lines = logTail.lines();
  const auto mounted = std::find(lines.begin(), lines.end(), "disco collegato: " + card1);
  const auto moved = std::find(lines.begin(), lines.end(),
                               "preferiti spostati da " + card + " a " + card1 + ": il disco e' tornato altrove");
  ASSERT_NE(mounted, lines.end());
  ASSERT_NE(moved, lines.end());
  EXPECT_LT(mounted, moved);
  EXPECT_NE(storedFavorites().find(card1 + "/Photos"), std::string::npos);
  // A missing preference becomes an empty text and then an empty path, so it shows up as a plain
  // mismatch.
  EXPECT_EQ(pathFromStoredFolder(prefsStore.getString(kLastDirectoryKey).value_or("")), card1 + "/Photos/2024");
}

// Unlike the test before, previousRoot is left unset here, so the old mount point has to be found
// without the shadow.
TEST_F(Volumes, WithoutTheShadowsAnswerTheVolumeTableTellsWhereTheCardWas) {
  model->setFavoritePaths({card + "/Photos"});
  model->navigateTo(card + "/Photos/2024");
  settle();
  unplug();
  // Nothing settles between the unmount and the mount, so the second notice arrives while work
  // from the first may still be waiting.
  model->volumeDidUnmount(card);
  const std::string card1 = media + "/CARD1";
  replug(card1);
  model->volumeDidMount(card1);
  settle();
  EXPECT_EQ(paths(), (std::vector<std::string>{card1 + "/Photos"}));
  EXPECT_EQ(*model->currentFolder(), card1 + "/Photos/2024");
  EXPECT_EQ(model->images().size(), 2u);
  EXPECT_EQ(logTail.count("preferiti spostati da " + card + " a " + card1 + ": il disco e' tornato altrove"), 1u);
}

TEST_F(Volumes, AVolumeWithoutFavouritesOnlyLogsRefreshesAndSaves) {
  model->setFavoritePaths({other});
  model->navigateTo(other);
  settle();
  masks.clear();
  search.calls.clear();
  // With the stored text removed, finding it again below proves that it was written anew.
  prefsStore.remove(kFavoritesKey);
  // The card's directory stays in place throughout; the notices alone drive this test.
  model->volumeDidMount(card);
  model->volumeDidUnmount(card);
  // An empty mount path must be ignored: it adds no log line and no search call to those expected
  // below.
  model->volumeDidMount("");
  settle();
  EXPECT_EQ(logTail.count("disco collegato: "), 1u);
  EXPECT_EQ(logTail.count("disco scollegato: "), 1u);
  EXPECT_EQ(storedFavorites(), "[{\"path\":\"" + other + "\"}]") << "saved again";
  EXPECT_EQ(search.calls, (std::vector<std::string>{"volume " + card + " off"}));
  EXPECT_TRUE(model->volumeOnline());
  EXPECT_FALSE(hasMask(masks, kChangeAvailability));
}

// --- the last folder at start

class LastFolder : public Volumes {
protected:
  // The model made anew with this stored last folder, then restored once.
  void startWith(const std::optional<std::string>& stored) {
    // No value removes the key, which is a different case from storing an empty or broken text.
    if (stored)
      prefsStore.setString(kLastDirectoryKey, *stored);
    else
      prefsStore.remove(kLastDirectoryKey);
    restart();
    model->restoreLastFolder();
    settle();
  }
};

TEST_F(LastFolder, RestoresOnlyAFolderStillUnderAFavourite) {
  const std::string root = makePhotoFolder("last", 0, {"2024", "outside"});
  // Of the two subfolders just made, 2024 is a favourite and its sibling is not, so a path can
  // exist on disk and still be refused.
  prefsStore.setString(kFavoritesKey, "[{\"path\":\"" + root + "/2024\"},{\"path\":\"" + card + "/Photos\"}]");
  // In stored, no value means no preference at all; in opened, it means that no folder opens. An
  // empty logLine skips the log check. keptStored tells whether the preference is still there
  // afterwards: a text without a usable path is left alone, while a usable path that is refused is
  // removed.
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> opened;
    std::string logLine;
    bool keptStored;
  } const cases[] = {
      {"bare path", root + "/2024", root + "/2024", "", true},
      {"record", "{\"path\":\"" + root + "/2024/\",\"bookmark\":\"x\"}", root + "/2024", "", true},
      {"empty path", std::string("{\"path\":\"\"}"), std::nullopt, "avvio: nessuna cartella da riaprire - centro vuoto",
       true},
      {"broken", std::string("{\"path\":"), std::nullopt, "avvio: nessuna cartella da riaprire - centro vuoto", true},
      {"nothing stored", std::nullopt, std::nullopt, "avvio: nessuna cartella da riaprire - centro vuoto", false},
      {"outside the favourites", root + "/outside", std::nullopt,
       "avvio: l'ultima cartella " + root + "/outside non sta sotto nessun preferito - centro vuoto", false},
      {"gone from a connected disk", root + "/2024/gone", std::nullopt,
       "avvio: nessuna cartella da riaprire - centro vuoto", false},
  };
  for (const Case& c : cases) {
    // A new tail for each case, because four of them expect the same line and a shared one would
    // count it again.
    LogTail tail;
    startWith(c.stored);
    EXPECT_EQ(model->currentFolder(), c.opened) << c.name;
    if (!c.logLine.empty()) {
      EXPECT_EQ(tail.count(c.logLine), 1u) << c.name;
    }
    EXPECT_EQ(prefsStore.getString(kLastDirectoryKey).has_value(), c.keptStored) << c.name;
  }
}

TEST_F(LastFolder, AFolderOnAnUnpluggedFavouriteOpensOffline) {
  prefsStore.setString(kFavoritesKey, "[{\"path\":\"" + card + "/Photos\"}]");
  // The card is gone before the new model is made and no unmount notice is sent, so the offline
  // state has to be found during the restore itself.
  unplug();
  const std::string absent = card + "/Photos/2024";
  startWith(absent);
  EXPECT_EQ(model->currentFolder(), absent);
  EXPECT_FALSE(model->volumeOnline());
  EXPECT_EQ(logTail.count("ultima cartella su disco non collegato: " + absent), 1u);
  EXPECT_EQ(prefsStore.getString(kLastDirectoryKey), absent) << "an offline open leaves it";

  // The folder is closed first, so that a second restore which did something would show as an open
  // folder.
  model->closeFolder("test");
  model->restoreLastFolder(); // a second restore does nothing
  EXPECT_FALSE(model->currentFolder());
}

TEST_F(LastFolder, ScrollOffsetsAndStoredFolderTexts) {
  // The number is read from the start of the text and what follows is ignored: "  12e2px" gives
  // 1200, and "7e" gives 7 because its exponent has no digits. Zero, negative numbers, text
  // without a number and overflow, as in 1e999, give no offset.
  struct Offset {
    const char* text;
    std::optional<double> offset;
  } const offsets[] = {{"0", std::nullopt},   {"-3", std::nullopt},  {"abc", std::nullopt},
                       {"", std::nullopt},    {"312.5", 312.5},      {"  12e2px", 1200.0},
                       {"+.5", 0.5},          {"1e999", std::nullopt}, {"7e", 7.0}};
  for (const Offset& o : offsets) {
    prefsStore.setString(kLastScrollOffsetKey, o.text);
    EXPECT_EQ(model->loadScrollOffset(), o.offset) << o.text;
  }
  prefsStore.remove(kLastScrollOffsetKey);
  EXPECT_EQ(model->loadScrollOffset(), std::nullopt);
  model->saveScrollOffset(312.5);
  EXPECT_EQ(prefsStore.getString(kLastScrollOffsetKey), "312.5");
  // Negative zero must be stored without its sign.
  model->saveScrollOffset(-0.0);
  EXPECT_EQ(prefsStore.getString(kLastScrollOffsetKey), "0");

  // A text that opens with a brace is read as a record and gives an empty path when it is broken
  // or its path is not a string. Other text is taken as the path itself, even the JSON array in
  // the last row.
  struct Stored {
    const char* text;
    const char* path;
  } const stored[] = {{"", ""},
                      {"/p/2024", "/p/2024"},
                      {"{\"path\":\"/p\",\"bookmark\":\"b\"}", "/p"},
                      {"{\"path\":\"\"}", ""},
                      {"{\"path\":3}", ""},
                      {"{broken", ""},
                      {"[\"/p\"]", "[\"/p\"]"}};
  for (const Stored& s : stored) EXPECT_EQ(pathFromStoredFolder(s.text), s.path) << s.text;
}

} // namespace
} // namespace pm::model::testing
