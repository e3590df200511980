// SPDX-License-Identifier: GPL-3.0-or-later
// A folder model with a preference store that outlives it, recording search and favourite
// thumbnail hooks, and a fixture volume table in which a removable card can be unplugged,
// plugged back and mounted elsewhere.
#pragma once

#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/model/folder_manager_fixture.h"

#include <cstdlib>
#include <sys/stat.h>

namespace pm::model::testing {

struct RecordingSearchHooks : FolderManagerSearchHooks {
  std::vector<std::string> calls;
  void setLibraryRoots(const std::vector<std::string>& roots, bool walkNow) override {
    calls.push_back("roots " + std::to_string(roots.size()) + (walkNow ? " walk" : ""));
  }
  void setRootAvailable(const std::string& root, bool available) override {
    calls.push_back("root " + root + (available ? " on" : " off"));
  }
  void setVolumeAvailable(const std::string& root, bool available) override {
    calls.push_back("volume " + root + (available ? " on" : " off"));
  }
};

// The cache hooks with the favourite thumbnails recorded as well.
struct FavoriteCacheHooks : RecordingCacheHooks {
  void refreshFavoriteThumbnail(const std::string& f, bool) override { calls.push_back("refreshFavorite " + f); }
  void forgetFavoriteThumbnail(const std::string& f) override { calls.push_back("forgetFavorite " + f); }
};

// A shadow that answers where the volume was last seen, and records the volume calls.
struct MovingShadow : RecordingShadow {
  std::optional<std::string> previousRoot;
  std::vector<std::string> calls;
  std::optional<std::string> volumeArrived(const std::string& root) override {
    calls.push_back("arrived " + root);
    return previousRoot;
  }
  void volumeRemoved(const std::string& root) override { calls.push_back("removed " + root); }
  void reconcile(const std::string& root, std::function<void()> done) override {
    calls.push_back("reconcile " + root);
    done();
  }
  void warmTree(const std::vector<std::string>& folders) override {
    calls.push_back("warm " + std::to_string(folders.size()));
  }
};

inline void makeFolders(const std::string& path) {
  std::string out;
  EXPECT_EQ(pm::test::run({"mkdir", "-p", path}, &out), 0) << out;
}

class FavoritesFixture : public ModelFixture {
protected:
  void SetUp() override {
    ModelFixture::SetUp(); // the first model is remade once the services are in place
    model.reset();
    makeModel();
  }
  void TearDown() override {
    ModelFixture::TearDown();
    pm::platform::setVolumeSource(nullptr);
  }
  void configure(FolderManager::Dependencies& deps) override {
    deps.prefs = &prefsStore;
    deps.searchHooks = &search;
    deps.cacheHooks = &favoriteHooks;
    deps.offlineShadow = &movingShadow;
    deps.makeIdentity = makeIdentity;
    deps.resolveIdentity = resolveIdentity;
    deps.isAppInternalFolder = isAppInternal;
  }
  // A model made anew over the same preferences (a restart).
  void restart() {
    model.reset();
    main.discard();
    makeModel();
  }
  std::string storedFavorites() { return prefsStore.getString(kFavoritesKey).value_or("<none>"); }
  const FavoriteFolder& favorite(size_t i) const { return model->favoriteFolders().at(i); }
  std::vector<std::string> paths() const { return model->favoritePaths(); }

  // A volume table in which `card` is a removable ext4 card (UUID 1234-abcd, label CARD) mounted
  // at cardRoot, beside "/" and a home elsewhere. plugCard moves it or takes it away.
  void installCard(const std::string& cardRoot) {
    pm::platform::FixtureVolumeSource::Options options;
    options.mountinfo = mountTable(cardRoot);
    options.devices["/dev/sdc1"] = pm::platform::FixtureDevice{true, true, true, "1234abcd-0000-4000-8000-000000000001",
                                                               "CARD", ""};
    options.home = "/nonexistent-home";
    volumes = std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options));
    pm::platform::setVolumeSource(volumes);
    pm::platform::listVolumes(); // remembered, so an unplugged card is known as offline
  }
  void plugCard(const std::optional<std::string>& cardRoot) {
    volumes->setMountinfo(mountTable(cardRoot));
    if (cardRoot) pm::platform::listVolumes();
  }
  static std::string mountTable(const std::optional<std::string>& cardRoot) {
    std::string table = "27 1 259:2 / / rw - ext4 /dev/root rw\n";
    if (cardRoot) table += "60 27 8:33 / " + *cardRoot + " rw - ext4 /dev/sdc1 rw\n";
    return table;
  }

  MemoryPrefsStore prefsStore;
  RecordingSearchHooks search;
  FavoriteCacheHooks favoriteHooks;
  MovingShadow movingShadow;
  std::shared_ptr<pm::platform::FixtureVolumeSource> volumes;
  std::function<std::optional<std::string>(const std::string&)> makeIdentity;
  std::function<std::optional<std::string>(const std::string&, const std::string&)> resolveIdentity;
  std::function<bool(const std::string&)> isAppInternal;
};

} // namespace pm::model::testing
