// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool cache: the thumbnail cache's recipe keys, level suffixes and develop states, and the
// rotation of a photo through the cache.
#include "cache/develop_state.h"
#include "cache/multi_resolution_cache.h"
#include "cache/render_recipe.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"
#include "win/app/layer_services.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr const char* kCacheUsage =
    "usage: pmtool cache key|suffix|json RECIPE  (RECIPE: default, a recipe JSON object, or - for standard "
    "input)\n"
    "       pmtool cache state PHOTO             (the photo's current develop state, key and suffix)\n"
    "       pmtool cache level-key FILE          (the recipe key in a level file's name)\n"
    "       pmtool cache rotate PHOTO TURNS [--cache DIR]\n"
    "                                            (turn by TURNS clockwise quarter turns: the sidecar's\n"
    "                                             orientation and the cached levels; DIR defaults to the\n"
    "                                             program's thumbnail cache)";

// Rotates through a cache object of its own, with the folder model's orientation service and the
// sidecar writer installed as the program installs them.
int rotateCommand(const pmtool::Args& args) {
  if (args.size() != 3 && !(args.size() == 5 && args[3] == "--cache")) return pmtool::usageError(kCacheUsage);
  int turns = 0;
  const std::string& turnsText = args[2];
  const char* first = turnsText.data() + (turnsText.size() > 1 && turnsText[0] == '+' ? 1 : 0);
  const char* last = turnsText.data() + turnsText.size();
  auto [end, ec] = std::from_chars(first, last, turns);
  if (ec != std::errc() || end != last) {
    std::fprintf(stderr, "pmtool: TURNS must be a whole number of quarter turns\n");
    return 2;
  }
  // Entries are keyed by the full path, as the program names its photos.
  std::error_code absoluteError;
  const std::filesystem::path absolute = std::filesystem::absolute(args[1], absoluteError);
  const std::string photo = pm::path::normalized(absoluteError ? args[1] : absolute.string());
  // A sidecar written for a photo that is not there would be a stray file (the sidecar writer
  // refuses a folder or a FIFO by name).
  if (!pm::path::exists(photo)) {
    std::fprintf(stderr, "pmtool: no such photo: %s\n", photo.c_str());
    return 1;
  }
  pm::app::installOrientationServices();
  pm::cache::MultiResolutionCache::Config config;
  config.rootPath = args.size() == 5 ? args[4] : pm::folders::cache();
  config.hooks.writeOrientation = [](const std::string& path, std::optional<int32_t> code,
                                     std::string* error) {
    const pm::xmp::SidecarWriteResult result = pm::xmp::writeOrientation(code, path);
    if (result.status == pm::xmp::kWriteOk) return true;
    if (error) *error = result.message;
    return false;
  };
  std::promise<std::pair<bool, std::string>> answered;
  std::future<std::pair<bool, std::string>> answer = answered.get_future();
  {
    pm::cache::MultiResolutionCache cache(std::move(config));
    cache.applyNondestructiveRotation(photo, turns, false, nullptr,
                                      [&answered](bool ok, const std::string& message) {
                                        answered.set_value({ok, message});
                                      });
    answer.wait();
  }
  const auto [ok, message] = answer.get();
  if (!ok) {
    std::fprintf(stderr, "pmtool: %s\n", message.c_str());
    return 1;
  }
  return 0;
}

// A recipe named on the command line; false after printing an error.
bool recipeFromArgument(const std::string& argument, pm::cache::XMPTransformState& recipe) {
  if (argument == "default") {
    recipe = pm::cache::XMPTransformState();
    return true;
  }
  std::string text = argument;
  if (argument == "-")
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  vxjson::JsonValue value;
  std::string error;
  if (!vxjson::parse(text, &value, &error)) {
    std::fprintf(stderr, "pmtool: the recipe is not JSON: %s\n", error.c_str());
    return false;
  }
  auto parsed = pm::cache::XMPTransformState::fromJson(value);
  if (!parsed) {
    std::fprintf(stderr,
                 "pmtool: not a recipe (an object with a number \"rotation\" and a boolean \"hasCrop\")\n");
    return false;
  }
  recipe = std::move(*parsed);
  return true;
}

int cacheCommand(const pmtool::Args& args) {
  if (!args.empty() && args[0] == "rotate") return rotateCommand(args);
  if (args.size() != 2) return pmtool::usageError(kCacheUsage);
  const std::string& action = args[0];
  if (action == "level-key") {
    std::printf("%s\n", pm::cache::recipeKeyOfLevelFile(args[1]).c_str());
    return 0;
  }
  if (action == "state") {
    // The state of a photo read through its sidecar, which stands in for a photo that is gone.
    if (const std::string why = pmtool::unreadablePhoto(args[1], true); !why.empty()) {
      std::fprintf(stderr, "pmtool: cache state: %s: %s\n", args[1].c_str(), why.c_str());
      return 1;
    }
    auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
    pm::cache::XMPTransformState state = pm::cache::currentTransformState(args[1], *sidecars, {});
    vxjson::JsonValue out = vxjson::JsonValue::object();
    out.set("recipe", state.toJson());
    out.set("key", vxjson::JsonValue::makeString(state.recipeKey()));
    out.set("suffix", vxjson::JsonValue::makeString(pm::cache::recipeLevelSuffix(state)));
    out.set("edited", vxjson::JsonValue::makeBool(state.isEdited()));
    return pmtool::printJson(vxjson::serialize(out));
  }
  pm::cache::XMPTransformState recipe;
  if (action != "key" && action != "suffix" && action != "json") return pmtool::usageError(kCacheUsage);
  if (!recipeFromArgument(args[1], recipe)) return 1;
  if (action == "key")
    std::printf("%s\n", recipe.recipeKey().c_str());
  else if (action == "suffix")
    std::printf("%s\n", pm::cache::recipeLevelSuffix(recipe).c_str());
  else
    std::printf("%s\n", recipe.keyText().c_str());
  return 0;
}

} // namespace

PMTOOL_COMMAND("cache",
               "key|suffix|json RECIPE | state PHOTO | level-key FILE | rotate PHOTO TURNS  thumbnail cache",
               cacheCommand);
