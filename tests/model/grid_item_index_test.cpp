// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's item index, its selection state, and the paths grid commands act on.
#include "foundation/path.h"
#include "model/grid_item_index.h"
#include "model/prefs_store.h"
#include "model/selection_memory.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using pm::model::BrowserItem;
using pm::model::GridItemEntry;
using pm::model::GridSelectionState;
using pm::model::ImageFile;
using pm::model::SelectionMemory;

// "/x/" names a folder, anything else a photo.
std::vector<BrowserItem> gridList(const std::vector<std::string>& paths) {
  std::vector<BrowserItem> items;
  for (const std::string& p : paths) {
    // The slash only marks the kind and is cut off, so "/p/sub/" becomes the folder "/p/sub". An
    // empty string is not allowed, since back() needs a character.
    if (p.back() == '/')
      items.emplace_back(std::string_view(p.substr(0, p.size() - 1)));
    else
      items.emplace_back(
          ImageFile(p, pm::model::nextImageSerial(), 0, std::nullopt, false, nullptr, std::nullopt));
  }
  return items;
}

// Sets up a selection state whose listener writes each call into told as a line of text, so tests
// can check what was told, in which order and how often. The callbacks hold this, so a Grid must
// stay where it was made and not be copied or moved.
struct Grid {
  Grid() {
    state.listener.currentItemChanged = [this](const GridItemEntry& e) { told.push_back("current " + e.id); };
    state.listener.selectionChanged = [this](const std::vector<std::string>& ids) {
      std::string line = "selection";
      for (const std::string& id : ids) line += " " + id;
      told.push_back(line);
    };
  }
  pm::model::MemoryPrefsStore prefs;
  // The memory keeps the address of prefs, so prefs is declared before it and is destroyed after
  // it.
  SelectionMemory memory{&prefs, [](const std::string&, int) { return true; }};
  GridSelectionState state;
  std::vector<std::string> told;
};

TEST(GridItemIndex, LooksUpByIdentifierAndByKindOfPath) {
  const pm::model::GridItemIndex index =
      pm::model::buildGridItemIndex(gridList({"/p/sub/", "/p/a.jpg", "/p/sub.jpg", "/p/a.jpg"}));
  // The photo listed twice keeps both of its cells; only the lookup settles on one.
  ASSERT_EQ(index.size(), 4u);
  // The kind is part of the identifier, so a folder and a photo could share a path without
  // clashing.
  EXPECT_EQ(index.entries()[0].id, "folder-/p/sub");
  EXPECT_TRUE(index.entries()[0].isFolder);
  EXPECT_EQ(index.entries()[1].name, "a.jpg");
  EXPECT_EQ(index.indexOfId("image-/p/a.jpg"), 3u) << "a key listed twice finds its later cell";
  EXPECT_FALSE(index.indexOfId("image-/p/none.jpg").has_value());
  // Doubled and trailing slashes are evened out before the lookup.
  EXPECT_EQ(index.idForFolderPath("/p//sub/"), "folder-/p/sub");
  EXPECT_FALSE(index.idForImagePath("/p/sub").has_value()) << "a folder is no photo";
  EXPECT_EQ(index.idForImagePath("/p/sub.jpg"), "image-/p/sub.jpg");
  EXPECT_FALSE(index.idForImagePath("/p/A.jpg").has_value()) << "keys are byte-exact";
}

TEST(GridItemIndex, FindsEveryCellOfALongListAndOfItsCopy) {
  std::vector<std::string> paths;
  // Every seventh entry is a folder: 0, 7, 14 and so on. Number 5 is therefore a photo, which the
  // duplicate below relies on.
  for (int i = 0; i < 3000; ++i) paths.push_back("/big/" + std::to_string(i) + (i % 7 == 0 ? "/" : ".jpg"));
  paths.push_back("/big/5.jpg"); // listed twice: the later cell
  const pm::model::GridItemIndex built = pm::model::buildGridItemIndex(gridList(paths));
  const pm::model::GridItemIndex copy = built; // positions, not pointers: a copy answers alike
  for (const pm::model::GridItemIndex* index : {&built, &copy}) {
    for (int i = 0; i < 3000; ++i) {
      const bool folder = i % 7 == 0;
      const std::string path = "/big/" + std::to_string(i) + (folder ? "" : ".jpg");
      const std::string id = (folder ? "folder-" : "image-") + path;
      // The loop fills positions 0 to 2999, so the second 5.jpg sits at 3000 and wins over
      // position 5.
      EXPECT_EQ(index->indexOfId(id), i == 5 ? 3000u : size_t(i)) << id;
      EXPECT_EQ(folder ? index->idForFolderPath(path) : index->idForImagePath(path), id);
      // Asking for the same path as the other kind must find nothing.
      EXPECT_FALSE(folder ? index->idForImagePath(path) : index->idForFolderPath(path));
    }
    // Position 3000 exists, but no photo has that number in its name.
    EXPECT_FALSE(index->containsId("image-/big/3000.jpg"));
  }
  const pm::model::GridItemIndex empty = pm::model::buildGridItemIndex({});
  EXPECT_FALSE(empty.indexOfId("image-/big/1.jpg"));
  EXPECT_FALSE(empty.idForFolderPath("/big"));
}

TEST(GridSelectionState, ANewListKeepsOnlyWhatItStillHas) {
  Grid g;
  g.state.setItems(pm::model::buildGridItemIndex(gridList({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"})));
  g.state.setCurrent(std::string("image-/p/b.jpg"));
  g.state.setSelected({"image-/p/a.jpg", "image-/p/b.jpg", "image-/p/c.jpg"});
  g.state.pendingText = "x";
  // Taken after the setup, so that only the change made by the new list is measured.
  const int revision = g.state.revision();

  g.state.setItems(pm::model::buildGridItemIndex(gridList({"/p/a.jpg", "/p/c.jpg"})));
  EXPECT_FALSE(g.state.current().has_value());
  EXPECT_EQ(g.state.selected(), (std::vector<std::string>{"image-/p/a.jpg", "image-/p/c.jpg"}));
  // This is the whole record, so setCurrent and setSelected above told nothing. Losing the current
  // cell is not reported on its own either.
  EXPECT_EQ(g.told, (std::vector<std::string>{"selection image-/p/a.jpg image-/p/c.jpg"})) << "told once";
  // Clearing the current cell and trimming the selection count as one change.
  EXPECT_EQ(g.state.revision(), revision + 1);
  EXPECT_TRUE(g.state.pendingText.empty());

  g.told.clear();
  g.state.setItems(pm::model::buildGridItemIndex(gridList({"/p/a.jpg", "/p/c.jpg", "/p/d.jpg"})));
  EXPECT_TRUE(g.told.empty()) << "nothing removed, nothing told";

  // An identifier the list lacks counts as none; the same value changes nothing.
  g.state.setCurrent(std::string("image-/p/zz.jpg"));
  EXPECT_FALSE(g.state.current().has_value());
  g.state.setSelected({});
  // With no current cell and nothing selected there is nothing to act on.
  EXPECT_TRUE(g.state.currentIds().empty());
  g.state.setCurrent(std::string("image-/p/d.jpg"));
  const int r = g.state.revision();
  g.state.setCurrent(std::string("image-/p/d.jpg"));
  EXPECT_EQ(g.state.revision(), r);
  // With an empty selection the current cell stands in for it.
  EXPECT_EQ(g.state.currentIds(), (std::vector<std::string>{"image-/p/d.jpg"}));
}

TEST(GridSelectionState, SelectFirstIfIdleWaitsForHolds) {
  struct Case {
    const char* name;
    bool renameHold;
    bool listHold;
    bool current;
    bool emptyList;
    bool selects;
  };
  // Each row after the first changes a single condition, so a failure names the one that was not
  // respected.
  const std::vector<Case> cases = {
      {"idle", false, false, false, false, true},
      {"a rename hold for the open folder", true, false, false, false, false},
      {"a list hold pending", false, true, false, false, false},
      {"a cell is current", false, false, true, false, false},
      {"an empty list", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g;
    g.state.setItems(
        pm::model::buildGridItemIndex(c.emptyList ? gridList({}) : gridList({"/p/sub/", "/p/a.jpg"})));
    // Setting the current cell tells the listener nothing, so the empty record expected below
    // holds for this row too.
    if (c.current) g.state.setCurrent(std::string("image-/p/a.jpg"));
    EXPECT_EQ(g.state.selectFirstIfIdle(c.renameHold, c.listHold), c.selects);
    if (c.selects) {
      EXPECT_EQ(g.state.current(), "folder-/p/sub");
      // Unlike setCurrent, this choice is passed on to the listener.
      EXPECT_EQ(g.told, (std::vector<std::string>{"current folder-/p/sub"}));
    } else {
      EXPECT_TRUE(g.told.empty());
    }
  }
}

TEST(GridSelectionState, GoingUpRevealsTheFolderOnce) {
  Grid g;
  g.state.setItems(pm::model::buildGridItemIndex(gridList({"/p/a/", "/p/b/", "/p/x.jpg"})));
  pm::model::GridReconcileResult r = g.state.reconcileAfterUpdate(std::string("/p/b/"), g.memory);
  EXPECT_EQ(r.reveal, "/p/b");
  // The revealed folder has become the current cell, so there is no need to ask for the first one.
  EXPECT_FALSE(r.selectFirst);
  EXPECT_EQ(g.state.current(), "folder-/p/b");

  // The same request again: not revealed again; the memory decides (nothing selected).
  r = g.state.reconcileAfterUpdate(std::string("/p/b"), g.memory);
  EXPECT_FALSE(r.reveal.has_value());
  // The cell revealed before is cleared, because the memory has nothing selected and now has the
  // say.
  EXPECT_FALSE(g.state.current().has_value());
  EXPECT_TRUE(r.selectFirst);

  // Without a request the last one is forgotten, so it counts as new again.
  g.state.reconcileAfterUpdate(std::nullopt, g.memory);
  EXPECT_EQ(g.state.reconcileAfterUpdate(std::string("/p/b"), g.memory).reveal, "/p/b");

  // A request the list does not have yet changes nothing and is tried again.
  g.state.setCurrent(std::string("image-/p/x.jpg"));
  r = g.state.reconcileAfterUpdate(std::string("/p/c"), g.memory);
  EXPECT_FALSE(r.reveal.has_value());
  EXPECT_FALSE(r.selectFirst);
  EXPECT_EQ(g.state.current(), "image-/p/x.jpg");
  g.state.setItems(pm::model::buildGridItemIndex(gridList({"/p/a/", "/p/c/", "/p/x.jpg"})));
  // The failed attempt above was not remembered as done; otherwise the request would count as a
  // repeat and reveal nothing.
  EXPECT_EQ(g.state.reconcileAfterUpdate(std::string("/p/c"), g.memory).reveal, "/p/c");
}

TEST(GridSelectionState, FollowsTheMemoryAfterAnUpdate) {
  Grid g;
  g.state.setItems(pm::model::buildGridItemIndex(gridList({"/p/a/", "/p/x.jpg", "/p/y.jpg"})));
  g.memory.selectImage("/p/y.jpg");
  pm::model::GridReconcileResult r = g.state.reconcileAfterUpdate(std::nullopt, g.memory);
  EXPECT_EQ(g.state.current(), "image-/p/y.jpg");
  EXPECT_FALSE(r.selectFirst);

  // The folder now takes precedence over the photo selected before.
  g.memory.selectFolder("/p/a");
  g.state.reconcileAfterUpdate(std::nullopt, g.memory);
  EXPECT_EQ(g.state.current(), "folder-/p/a");

  // A selected folder the list lacks leaves the current cell as it was.
  g.memory.selectFolder("/p/gone");
  r = g.state.reconcileAfterUpdate(std::nullopt, g.memory);
  EXPECT_EQ(g.state.current(), "folder-/p/a");
  EXPECT_FALSE(r.selectFirst);

  // A selected photo the list lacks, without a folder: cleared, and the first cell is asked for.
  g.memory.selectImage("/p/gone.jpg");
  r = g.state.reconcileAfterUpdate(std::nullopt, g.memory);
  EXPECT_FALSE(g.state.current().has_value());
  EXPECT_TRUE(r.selectFirst);
}

TEST(GridSelection, ForwardsTheViewToTheMemory) {
  Grid g;
  const pm::model::GridItemIndex index =
      pm::model::buildGridItemIndex(gridList({"/p/sub/", "/p/a.jpg", "/p/b.jpg"}));
  // The folder is dropped, and b stays ahead of a although the index lists a first.
  pm::model::forwardMultiSelection(g.memory, index, {"folder-/p/sub", "image-/p/b.jpg", "image-/p/a.jpg"});
  EXPECT_EQ(g.memory.multiSelection(), (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg"}))
      << "photos only, in the view's order";
  // The unknown identifier is dropped, which leaves one photo, and the two stored before are
  // cleared.
  pm::model::forwardMultiSelection(g.memory, index, {"image-/p/a.jpg", "image-/p/unknown.jpg"});
  EXPECT_TRUE(g.memory.multiSelection().empty()) << "one photo is no multi-selection";

  pm::model::forwardCurrentItem(g.memory, index.entries()[0]);
  EXPECT_EQ(g.memory.selectedFolder(), "/p/sub");
  pm::model::forwardCurrentItem(g.memory, index.entries()[2]);
  EXPECT_EQ(g.memory.selectedImage(), "/p/b.jpg");
  // Moving on to a photo also clears the folder selected a moment ago.
  EXPECT_FALSE(g.memory.selectedFolder().has_value());
}

// What the photos the model lists answer to a command.
TEST(GridCommandTargets, Table) {
  using Paths = std::vector<std::string>;
  struct Case {
    const char* name;
    std::optional<std::string> current;
    Paths multi;
    Paths viewSelected;
    bool predicate;
    bool noImages;
    Paths expected;
  };
  // With no photos listed or no predicate, the current photo is taken unfiltered. Otherwise the
  // view's selection is tried first and loses what is not listed: c, gone, b becomes c, b. The
  // memory's multi-selection is used when it includes the current photo, and an unlisted current
  // photo gives nothing.
  const std::vector<Case> cases = {
      {"no photos listed: the current photo alone", "/p/a.jpg", {}, {"/p/b.jpg"}, true, true, {"/p/a.jpg"}},
      {"no predicate: the current photo alone", "/p/a.jpg", {}, {"/p/b.jpg"}, false, false, {"/p/a.jpg"}},
      {"no photos, nothing current", std::nullopt, {}, {}, true, true, {}},
      {"the view's listed selection",
       "/p/a.jpg",
       {},
       {"/p/c.jpg", "/p/gone.jpg", "/p/b.jpg"},
       true,
       false,
       {"/p/c.jpg", "/p/b.jpg"}},
      {"the memory's multi-selection around the current photo",
       "/p/a.jpg",
       {"/p/a.jpg", "/p/b.jpg"},
       {},
       true,
       false,
       {"/p/a.jpg", "/p/b.jpg"}},
      {"a multi-selection without the current photo",
       "/p/c.jpg",
       {"/p/a.jpg", "/p/b.jpg"},
       {},
       true,
       false,
       {"/p/c.jpg"}},
      {"a multi-selection with one listed photo",
       "/p/a.jpg",
       {"/p/a.jpg", "/p/gone.jpg"},
       {},
       true,
       false,
       {"/p/a.jpg"}},
      {"an unlisted current photo", "/p/gone.jpg", {}, {}, true, false, {}},
  };
  // Gets a path key and knows each photo but one, so gone.jpg plays the photo that has left the
  // list.
  const auto listed = [](const std::string& key) { return key != pm::path::key("/p/gone.jpg"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g;
    g.memory.selectImage(c.current);
    g.memory.setMultiSelection(c.multi);
    // An empty function stands for having no predicate; both arms are spelled out as std::function
    // because a lambda and an empty function have no common type by themselves.
    EXPECT_EQ(pm::model::commandTargetPaths(g.memory, c.viewSelected,
                                            c.predicate ? std::function<bool(const std::string&)>(listed)
                                                        : std::function<bool(const std::string&)>(),
                                            c.noImages),
              c.expected);
  }
}

TEST(GridCommandTargets, ARightClickOutsideTheSelectionActsOnThatPhotoAlone) {
  const std::vector<std::string> targets = {"/p/a.jpg", "/p/b.jpg"};
  // The clicked path is compared after its double slash is evened out, so b counts as selected and
  // the whole selection is kept.
  EXPECT_EQ(pm::model::targetsIncluding(targets, "/p//b.jpg"), targets);
  // c is not among the targets, so it replaces them, in its cleaned-up form.
  EXPECT_EQ(pm::model::targetsIncluding(targets, "/p//c.jpg"), (std::vector<std::string>{"/p/c.jpg"}));
  EXPECT_EQ(pm::model::targetsIncluding({}, "/p/c.jpg"), (std::vector<std::string>{"/p/c.jpg"}));
}

} // namespace
