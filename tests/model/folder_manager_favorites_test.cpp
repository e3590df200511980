// SPDX-License-Identifier: GPL-3.0-or-later
// Favourite folders: the stored list and its identities, adding, moving, removing and
// relocating entries with the history, hooks and open folder they touch, and the shell's view
// of them.
#include "foundation/folders.h"
#include "tests/model/favorites_fixture.h"

#include <algorithm>

namespace pm::model::testing {
namespace {

// Adds nothing to the fixture; it gives these tests a suite apart from those that follow moved
// folders.
class Favorites : public FavoritesFixture {};

// A fake identity: "id-" + the folder's name, for folders that exist.
std::optional<std::string> nameIdentity(const std::string& path) {
  // No identity for an absent folder means that a bookmark already stored for it cannot be
  // computed afresh, only kept.
  if (!pm::path::isDirectory(path)) return std::nullopt;
  return "id-" + pm::path::lastComponent(path);
}

TEST_F(Favorites, TwoSpellingsOfOneFolderLoadAsOneAndTheListIsRewritten) {
  const std::string root = makePhotoFolder("fav", 0, {"p", "q"});
  // Five stored entries of which two survive: the first two normalize to the same folder, the bare
  // number is no entry and the empty path names nothing, which leaves p and q.
  prefsStore.setString(kFavoritesKey, "[{\"path\":\"" + root + "/p/\"},{\"path\":\"" + root +
                                          "//./p\",\"bookmark\":\"old\"},7,{\"path\":\"\"},{\"path\":\"" +
                                          root + "/q\"}]");
  // The identity function has to be in place before the restart, because the stored list is read
  // and rewritten while the model is made.
  makeIdentity = nameIdentity;
  restart();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/p", root + "/q"}));
  // The bookmark "old" does not survive for a folder that exists: both entries are written with a
  // fresh identity.
  EXPECT_EQ(storedFavorites(), "[{\"path\":\"" + root + "/p\",\"bookmark\":\"id-p\"},{\"path\":\"" + root +
                                   "/q\",\"bookmark\":\"id-q\"}]");
  EXPECT_TRUE(masks.empty()) << "no notice while the model is made";
}

TEST_F(Favorites, StoredTextsThatAreNoListGiveNoFavourites) {
  // In turn: an empty text, a text that is no JSON, an object where an array is expected, and an
  // array whose entry has a path that is not a string.
  for (const char* text : {"", "nonsense", "{\"path\":\"/x\"}", "[{\"path\":3}]"}) {
    prefsStore.setString(kFavoritesKey, text);
    restart();
    EXPECT_TRUE(paths().empty()) << text;
  }
}

TEST_F(Favorites, AnUnpluggedFavouriteKeepsItsBookmarkThroughSaves) {
  const std::string card = pm::test::makeTempDir("media") + "/CARD";
  installCard(card);
  // From here the card's volume counts as not connected, which is a different state from a folder
  // that is gone: the favourite below is unavailable but not missing.
  plugCard(std::nullopt);
  const std::string other = makePhotoFolder("other", 0);
  prefsStore.setString(kFavoritesKey, "[{\"path\":\"" + card + "/Photos\",\"bookmark\":\"card-id\"}]");
  makeIdentity = nameIdentity;
  restart();
  ASSERT_EQ(model->favoriteFolders().size(), 1u);
  EXPECT_FALSE(favorite(0).notAFolder);
  EXPECT_FALSE(favorite(0).volumeAvailable);
  EXPECT_FALSE(favorite(0).missing);
  EXPECT_EQ(logTail.count("preferito su disco non collegato, tenuto in lista: " + card + "/Photos"), 1u);

  // Three operations in a row that might lose the card's bookmark. Adding gives card, other;
  // moving index 1 to 0 gives other, card; the refresh must change neither the order nor the
  // bookmark.
  model->addFavorite(other);
  model->moveFavorite(1, 0);
  model->refreshFavoriteStates();
  EXPECT_EQ(storedFavorites(), "[{\"path\":\"" + other + "\",\"bookmark\":\"id-" +
                                   pm::path::lastComponent(other) + "\"},{\"path\":\"" + card +
                                   "/Photos\",\"bookmark\":\"card-id\"}]");
}

TEST_F(Favorites, InsertingPastTheEndAppendsAndAtZeroGoesFirst) {
  const std::string root = makePhotoFolder("ins", 0, {"a", "b", "c"});
  model->setFavoritePaths({root + "/a"});
  model->navigateTo(root + "/a"); // an open folder: inserting opens nothing
  settle();
  // Traced from a alone: position 99 is cut to the end and gives a, b; position 0 gives c, a, b.
  // The trailing slash makes the third call a repeat of b, which does not move it, and the empty
  // path is ignored.
  model->insertFavorite(root + "/b", 99);
  model->insertFavorite(root + "/c", 0);
  model->insertFavorite(root + "/b/", 0); // already there
  model->insertFavorite("", 0);
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/c", root + "/a", root + "/b"}));
  EXPECT_EQ(*model->currentFolder(), root + "/a");
}

// With no folder open, adding a favourite also opens it, where the test above shows that an open
// folder is left alone.
TEST_F(Favorites, TheFirstFavouriteOfAnEmptyCentreIsOpened) {
  const std::string root = makePhotoFolder("first", 2);
  model->addFavorite(root);
  settle();
  ASSERT_TRUE(model->currentFolder());
  EXPECT_EQ(*model->currentFolder(), root);
  EXPECT_EQ(model->images().size(), 2u);
  // The calls are searched, not compared as a whole, so other calls and their order are left open
  // here.
  EXPECT_NE(std::find(search.calls.begin(), search.calls.end(), "root " + root + " on"), search.calls.end());
  EXPECT_NE(std::find(favoriteHooks.calls.begin(), favoriteHooks.calls.end(), "refreshFavorite " + root),
            favoriteHooks.calls.end());
}

TEST_F(Favorites, MovingFollowsTheBeforeTheEntryAtRule) {
  const std::string root = makePhotoFolder("move", 0, {"a", "b", "c"});
  struct Case {
    size_t from, to;
    const char* order;
    bool saved;
  } const cases[] = {
      {0, 1, "abc", false}, {0, 0, "abc", false}, {0, 2, "bac", true},
      {2, 0, "cab", true},  {0, 9, "bca", true},  {5, 0, "abc", false},
  };
  for (const Case& c : cases) {
    model->setFavoritePaths({root + "/a", root + "/b", root + "/c"});
    const std::string before = storedFavorites();
    // Setting the list up gives notices too; only those of the move are to be compared.
    masks.clear();
    model->moveFavorite(c.from, c.to);
    std::string order;
    for (const std::string& p : paths()) order += pm::path::lastComponent(p);
    EXPECT_EQ(order, c.order) << c.from << "->" << c.to;
    // A move that leaves the order as it was must neither rewrite the stored list nor give a
    // notice.
    EXPECT_EQ(storedFavorites() != before, c.saved) << c.from << "->" << c.to;
    EXPECT_EQ(masks, c.saved ? std::vector<unsigned>{kChangeFavorites} : std::vector<unsigned>{});
  }
}

TEST_F(Favorites, RemovingAFavouriteWithAnotherInsideKeepsItsHistory) {
  const std::string p = makePhotoFolder("p", 0, {"a", "b", "2024/x"});
  const std::string other = makePhotoFolder("other", 0);
  model->setFavoritePaths({p, p + "/2024", other});
  // With the two opens below, the back history becomes a, 2024/x, b, other, and 2024 is the open
  // folder.
  for (const char* sub : {"/a", "/2024/x", "/b"}) model->navigateTo(p + sub);
  model->navigateTo(other);
  model->navigateTo(p + "/2024");
  settle();
  search.calls.clear();
  favoriteHooks.calls.clear();
  masks.clear();

  // The trailing slash still finds the entry. Of the history, a and b lay only under p and are
  // forgotten, the two entries counted in the log, while 2024/x is kept because the favourite 2024
  // still covers it.
  EXPECT_TRUE(model->removeFavorite(p + "/"));
  EXPECT_EQ(paths(), (std::vector<std::string>{p + "/2024", other}));
  EXPECT_EQ(model->backHistory(), (std::vector<std::string>{p + "/2024/x", other}));
  // The exact order matters: the new number of roots comes first, then p is switched off, and only
  // then is the favourite inside it switched on.
  EXPECT_EQ(search.calls, (std::vector<std::string>{"roots 2", "root " + p + " off", "root " + p + "/2024 on"}));
  EXPECT_EQ(favoriteHooks.calls, (std::vector<std::string>{"forgetFavorite " + p}))
      << "a favourite inside stays: no folder work is dropped";
  EXPECT_EQ(logTail.count("preferito tolto " + p + ": 2 voci di cronologia dimenticate"), 1u);
  EXPECT_EQ(*model->currentFolder(), p + "/2024");
  EXPECT_NE(std::find(masks.begin(), masks.end(), kChangeHistory), masks.end());
  // Removing it a second time finds no entry and says so.
  EXPECT_FALSE(model->removeFavorite(p));
}

TEST_F(Favorites, RemovingTheOpenFoldersFavouritePrunesThenCloses) {
  const std::string q = makePhotoFolder("q", 1, {"a", "b"});
  model->setFavoritePaths({q});
  model->navigateTo(q + "/a");
  model->navigateTo(q + "/b");
  settle();
  favoriteHooks.calls.clear();
  // The open folder q/b is only covered by a favourite, so this call must change nothing. Removing
  // q itself then takes away the last favourite above it and closes it.
  model->removeCurrentFolderFromFavorites(); // the open folder is no favourite itself
  EXPECT_EQ(paths().size(), 1u);
  EXPECT_TRUE(model->removeFavorite(q));
  EXPECT_TRUE(paths().empty());
  EXPECT_FALSE(model->currentFolder());
  EXPECT_TRUE(model->backHistory().empty());
  const std::vector<std::string> lines = logTail.lines();
  // Both searches run over one local copy of the log, so comparing the two iterators tells which
  // line was written first. The one forgotten entry is q/a, as q/b was the open folder.
  const auto pruned = std::find(lines.begin(), lines.end(), "preferito tolto " + q + ": 1 voci di cronologia dimenticate");
  const auto closed = std::find(lines.begin(), lines.end(),
                                "centro vuoto: chiusa " + q + "/b - il preferito " + q + " e' stato tolto");
  ASSERT_NE(pruned, lines.end());
  ASSERT_NE(closed, lines.end());
  EXPECT_LT(pruned, closed);
  const std::vector<std::string>& calls = favoriteHooks.calls;
  // Here nothing of q stays among the favourites, so its folder work is dropped, unlike in the
  // test above where a favourite inside remained.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "folderLeft " + q), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "dropFolderWork " + q), calls.end());
}

TEST_F(Favorites, RelocatingOntoAFavouriteRemovesTheEntryAndOpensIt) {
  const std::string root = makePhotoFolder("reloc", 0, {"b", "c"});
  model->setFavoritePaths({root + "/gone", root + "/b"});
  // Relocation addresses an entry by its id, not its position, so the id is read before the list
  // changes.
  const uint64_t goneId = favorite(0).id;
  EXPECT_TRUE(favorite(0).missing);
  // The target is already a favourite once its trailing slash is normalized away. The missing
  // entry is therefore removed instead of becoming a duplicate, and the existing favourite is
  // opened.
  model->relocateFavorite(goneId, root + "/b/");
  settle();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/b"}));
  EXPECT_EQ(*model->currentFolder(), root + "/b");

  // The first relocation used up the missing entry, so the list is set again. This time the target
  // is new and the entry keeps its place at the front.
  model->setFavoritePaths({root + "/gone", root + "/b"});
  const uint64_t id = favorite(0).id;
  model->relocateFavorite(id, root + "/c");
  settle();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/c", root + "/b"}));
  EXPECT_NE(favorite(0).id, id) << "a rebuilt record takes a new id";
  EXPECT_EQ(*model->currentFolder(), root + "/c");
  EXPECT_EQ(logTail.count("preferito seguito: " + root + "/gone -> " + root + "/c [Locate]"), 1u);
}

TEST_F(Favorites, AppInternalFoldersAreRefusedAndPurgedAtStart) {
  const std::string root = makePhotoFolder("internal", 0, {"app", "mine"});
  // The test needs this to hold for the app folder itself, which is the stored entry, as well as
  // for a folder below it, which is added later. It is set before the restart because the purge
  // happens while the model is made.
  isAppInternal = [root](const std::string& p) { return pm::path::isInside(p, root + "/app", true); };
  prefsStore.setString(kFavoritesKey, "[{\"path\":\"" + root + "/app\"},{\"path\":\"" + root + "/mine\"}]");
  restart();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/mine"}));
  EXPECT_EQ(storedFavorites(), "[{\"path\":\"" + root + "/mine\"}]");
  EXPECT_EQ(logTail.count("preferiti: tolte 1 cartelle interne dell'app"), 1u);

  // The same rule guards later additions: the list stays as it is and the refusal is logged.
  model->addFavorite(root + "/app/sub");
  EXPECT_EQ(paths().size(), 1u);
  EXPECT_EQ(logTail.count("preferiti: " + root + "/app/sub e' una cartella interna dell'app - non diventa un preferito"),
            1u);
}

TEST_F(Favorites, TheShellSeesEachRecordAndWhereAPickerStarts) {
  const std::string root = makePhotoFolder("shell", 0, {"dir"});
  ASSERT_TRUE(pm::test::writeFile(root + "/file.txt", "x"));
  // One entry of each kind: a folder, a file, and a path of which the last three parts do not
  // exist.
  model->setFavoritePaths({root + "/dir", root + "/file.txt", root + "/gone/deeper/still"});
  const std::vector<Favorite> shown = model->favorites();
  ASSERT_EQ(shown.size(), 3u);
  // A file is marked as such but is not missing, since something exists at its path.
  struct Expect {
    bool isFile, reachable, missing;
  } const expect[] = {{false, true, false}, {true, true, false}, {false, true, true}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shown[i].identity, favorite(i).id);
    EXPECT_EQ(shown[i].path, favorite(i).path);
    EXPECT_EQ(shown[i].isFile, expect[i].isFile) << i;
    EXPECT_EQ(shown[i].volumeReachable, expect[i].reachable) << i;
    EXPECT_EQ(shown[i].missing, expect[i].missing) << i;
  }
  // The search climbs from still past deeper and gone until it meets a folder that exists, the
  // root.
  EXPECT_EQ(model->nearestExistingFolderOfFavorite(shown[2].identity), root);
  // For a favourite that exists the answer is the folder containing it, not the favourite itself.
  EXPECT_EQ(model->nearestExistingFolderOfFavorite(shown[0].identity), root);
  // An identity that no record has gives an empty path.
  EXPECT_EQ(model->nearestExistingFolderOfFavorite(12345678), "");
}

TEST_F(Favorites, AddingTheOpenFolderFromTheShell) {
  const std::string root = makePhotoFolder("add", 0, {"a"});
  model->setFavoritePaths({root});
  model->navigateTo(root + "/a");
  settle();
  // Being covered by the favourite root does not count as being a favourite, so the open folder
  // can still be added.
  EXPECT_TRUE(model->canAddCurrentFolderToFavorites());
  model->addCurrentFolderToFavorites();
  EXPECT_TRUE(model->isCurrentFolderFavorite());
  EXPECT_FALSE(model->canAddCurrentFolderToFavorites());
  // Only the folder's own entry goes; the favourite root above it keeps it open.
  model->removeCurrentFolderFromFavorites();
  EXPECT_EQ(paths(), (std::vector<std::string>{root}));
  EXPECT_EQ(*model->currentFolder(), root + "/a") << "still under a favourite: stays open";
}

// Following moved favourites on a real tree whose volume the fixture declares ext4, with the
// platform's file identity.
class FollowedFavorites : public FavoritesFixture {
protected:
  // The order matters: the fake volumes are set before the base fixture is set up, and the
  // identity functions are in place before the restart that makes a model using them. Only then is
  // the favourite added, so that it is stored with an identity.
  void SetUp() override {
    // TMPDIR and XDG_DATA_HOME share one sandbox folder: mount it, so that the identity search
    // walks both.
    sandbox = pm::path::parent(pm::path::normalized(std::getenv("TMPDIR")));
    pm::platform::FixtureVolumeSource::Options options;
    // Two mounts: the root, and the sandbox as a mount of its own beneath it. The device named in
    // the second row is the key under which its facts are given next.
    options.mountinfo = "27 1 259:2 / / rw - ext4 /dev/root rw\n"
                        "61 27 8:49 / " +
                        sandbox + " rw - ext4 /dev/sdd1 rw\n";
    options.devices["/dev/sdd1"] =
        pm::platform::FixtureDevice{true, false, true, "5eed0000-1111-4222-8333-444455556666", "", ""};
    options.home = sandbox + "/home";
    pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options)));
    FavoritesFixture::SetUp();
    // A throwaway set of dependencies, used only to obtain the platform's two identity functions
    // and hand them to the fixture.
    FolderManager::Dependencies deps;
    FolderManager::installPlatformIdentity(deps);
    makeIdentity = deps.makeIdentity;
    resolveIdentity = deps.resolveIdentity;
    restart();
    root = makePhotoFolder("tree", 0, {"p/sub", "elsewhere"});
    ASSERT_TRUE(pm::test::writeFile(root + "/p/sub/IMG_1.jpg", jpegBytes()));
    model->setFavoritePaths({root + "/p"});
    // Every test below relies on a stored identity to find the folder again. Stopping here tells a
    // missing identity apart from a failure to follow it.
    ASSERT_NE(storedFavorites().find("\"bookmark\":\"fid1:"), std::string::npos) << storedFavorites();
  }
  void move(const std::string& from, const std::string& to) {
    // A rename does not create the folders above its target, so they are made first. Renaming
    // within one filesystem also keeps the folder's inode, where copying and deleting would leave
    // a different folder.
    makeFolders(pm::path::parent(to));
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
  }
  std::string sandbox, root;
};

TEST_F(FollowedFavorites, TheNextOpenUnderAMovedFavouriteContinuesAtItsNewPlace) {
  model->navigateTo(root + "/elsewhere");
  settle();
  const uint64_t oldId = favorite(0).id;
  // The model is not told of the move; it can only notice it at the next open.
  move(root + "/p", root + "/elsewhere/p2");
  model->navigateTo(root + "/p/sub");
  EXPECT_TRUE(model->folderMissing()) << "missing until the search answers";
  settle();
  EXPECT_EQ(logTail.count("preferito seguito: " + root + "/p -> " + root +
                          "/elsewhere/p2 [rinominata o spostata sul disco]"),
            1u);
  ASSERT_TRUE(model->currentFolder());
  // The part below the favourite is carried over: p/sub becomes elsewhere/p2/sub once p is found
  // at elsewhere/p2.
  EXPECT_EQ(*model->currentFolder(), root + "/elsewhere/p2/sub");
  EXPECT_EQ(model->images().size(), 1u);
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/elsewhere/p2"}));
  EXPECT_NE(favorite(0).id, oldId);
  EXPECT_EQ(model->backHistory(), (std::vector<std::string>{root + "/elsewhere"}))
      << "the missing folder is replaced, not kept in the history";
}

TEST_F(FollowedFavorites, AFavouriteInTheTrashIsNotFollowedAndReportedOnce) {
  // The trash is placed under the data folder, which is in the sandbox, so the moved folder lies
  // where the identity search walks and is still not to be followed.
  const std::string trash = pm::folders::baseFolder(pm::folders::Base::localData) + "/Trash/files/p";
  move(root + "/p", trash);
  // The second open meets the same missing favourite, and the single log line expected below shows
  // that it is not reported again.
  for (int check = 0; check < 2; ++check) {
    model->navigateTo(root + "/p");
    settle();
  }
  EXPECT_EQ(logTail.count("preferito NON trovato: " + root + "/p - l'identita' salvata non lo ritrova"), 1u);
  EXPECT_EQ(logTail.count("preferito seguito"), 0u);
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/p"}));
  EXPECT_TRUE(favorite(0).missing);
  EXPECT_TRUE(model->folderMissing());
  model->returnedToApp();
  settle();
  EXPECT_EQ(logTail.count("preferito NON trovato"), 1u) << "no state change, no second report";
}

// No folder is opened after the move here: returning to the app is enough to look for the
// favourite and take the open folder along with it. The reason in the log line tells this case
// from a failed open.
TEST_F(FollowedFavorites, ReturningToTheAppFollowsTheFavouriteOfTheOpenFolder) {
  model->navigateTo(root + "/p/sub");
  settle();
  move(root + "/p", root + "/p3");
  model->returnedToApp();
  settle();
  EXPECT_EQ(logTail.count("preferito seguito: " + root + "/p -> " + root + "/p3 [ritorno sull'app]"), 1u);
  ASSERT_TRUE(model->currentFolder());
  EXPECT_EQ(*model->currentFolder(), root + "/p3/sub");
}

TEST_F(FollowedFavorites, AnAnswerAfterAnotherOpenMovesTheFavouriteOnly) {
  move(root + "/p", root + "/p4");
  model->navigateTo(root + "/p/sub");
  // The user's later choice wins: when the answer arrives the favourite's path is corrected, but
  // the open folder is not changed back.
  model->navigateTo(root + "/elsewhere"); // before the search answered
  settle();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/p4"}));
  EXPECT_EQ(*model->currentFolder(), root + "/elsewhere");
}

TEST_F(FollowedFavorites, AFavouriteMovedOntoAnotherFavouriteLeavesOneEntry) {
  // The rename makes the identity of p resolve to the path of q, which is already listed.
  // Following it must merge the two entries, and the folder that was asked for still opens, now
  // under q.
  model->setFavoritePaths({root + "/p", root + "/q"}); // q is missing until p becomes it
  move(root + "/p", root + "/q");
  model->navigateTo(root + "/p/sub");
  settle();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/q"}));
  ASSERT_TRUE(model->currentFolder());
  EXPECT_EQ(*model->currentFolder(), root + "/q/sub");
}

TEST_F(FollowedFavorites, AFavouriteMovedWhileAwayIsFollowedAtStart) {
  // The folder moves while the running model knows nothing of it, and the restart then reads the
  // old path from the stored list. The search is answered only during settle, so the list is
  // checked both before and after it.
  move(root + "/p", root + "/p5");
  restart();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/p"})) << "missing until the search answers";
  settle();
  EXPECT_EQ(paths(), (std::vector<std::string>{root + "/p5"}));
  EXPECT_EQ(logTail.count("preferito seguito all'avvio: " + root + "/p -> " + root + "/p5"), 1u);
  // The new path has to reach the stored list as well; otherwise the next start would begin from
  // the old one again.
  EXPECT_NE(storedFavorites().find("\"path\":\"" + root + "/p5\""), std::string::npos);
}

} // namespace
} // namespace pm::model::testing
