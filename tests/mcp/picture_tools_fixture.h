// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures family over a real folder model and a real thumbnail cache in a temporary folder.
#pragma once

#include "cache/multi_resolution_cache.h"
#include "mcp/args.h"
#include "mcp/picture_tools.h"
#include "tests/mcp/view_tools_fixture.h"

#include <condition_variable>

namespace pm::mcp::test {

// Gives picture tool tests a thumbnail cache in a folder of its own and short ways to make photos,
// fill cache levels, fake a grid selection and call a tool. The tools reach the cache through a
// global pointer that SetUp sets and TearDown clears. Work the cache sends to the UI thread runs
// when a test pumps the loop, which the waiting helpers do.
class PictureToolsTest : public ViewToolsTest {
protected:
  void SetUp() override {
    ViewToolsTest::SetUp();
    pm::cache::MultiResolutionCache::Config config;
    config.rootPath = pm::test::makeTempDir("picture-cache");
    config.minimumCachedBytes = [] { return int64_t{0}; };
    config.dispatchToUi = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
    cache = std::make_unique<pm::cache::MultiResolutionCache>(std::move(config));
    setPictureCacheForTesting(cache.get());
  }
  // The order matters: the global pointer is cleared before the cache it points to is destroyed,
  // and the base fixture, set up first, goes last.
  void TearDown() override {
    setSelectionSource({});
    setPictureCacheForTesting(nullptr);
    cache.reset();
    ViewToolsTest::TearDown();
  }
  // Makes the level and waits for it (the UI loop runs meanwhile).
  bool makeLevel(const std::string& path, pm::cache::Resolution level) {
    // The flag is shared with the callback, so a callback that comes after the wait below has
    // given up still writes to live memory.
    auto done = std::make_shared<std::atomic<bool>>(false);
    cache->generateCache(path, level, pm::cache::Lane::visible, 0, false,
                         [done](pm::cache::CacheResult) { done->store(true); });
    for (int i = 0; i < 6000 && !done->load(); ++i) pumpUi(0.01);
    // Success is judged by looking the level up, not by the CacheResult, so a failed or timed-out
    // job gives false unless the level is there anyway.
    return !cache->cachedLevelPath(path, level).empty();
  }
  void selectPhoto(const std::string& path) {
    SelectionSource source;
    source.commandTargets = [path] { return std::vector<std::string>{path}; };
    source.browserRunning = [] { return true; };
    setSelectionSource(source);
  }
  ToolResult run(const std::string& tool, const std::string& json) {
    // Works for calls answered at once and for pending ones, whose answer comes through the
    // responder.
    return answer(tools.call(tool, Args(parseJson(json)), responder()));
  }
  std::string photo(const std::string& folder, const std::string& name, const std::string& size,
                    const std::string& fill = "gradient:#204080-#e0c060") {
    const std::string path = folder + "/" + name;
    // A failed convert is reported but does not stop the test; the path is returned either way.
    EXPECT_EQ(pm::test::run({"convert", "-size", size, fill, path}), 0);
    return path;
  }

  std::unique_ptr<pm::cache::MultiResolutionCache> cache;
  PictureTools tools;
};

// "identify -format" of an image item's bytes.
inline std::string identifyBytes(const std::string& bytes, const std::string& format) {
  // A new folder per call keeps pictures of several calls apart; the file has no extension, so
  // identify goes by the bytes.
  const std::string file = pm::test::makeTempDir("identify") + "/picture";
  pm::test::writeFile(file, bytes);
  std::string out;
  pm::test::run({"identify", "-format", format, file}, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The image item of a result; null when there is none.
inline const ContentItem* imageOf(const ToolResult& r) {
  for (const ContentItem& item : r.content)
    if (item.kind == ContentItem::Kind::data) return &item;
  return nullptr;
}

} // namespace pm::mcp::test
