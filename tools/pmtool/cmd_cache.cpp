// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool cache: the thumbnail cache's recipe keys, level suffixes and develop states.
#include "cache/develop_state.h"
#include "cache/render_recipe.h"
#include "foundation/json.h"
#include "tools/pmtool/command.h"
#include "xmp/sidecar_manager.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr const char* kCacheUsage =
    "usage: pmtool cache key|suffix|json RECIPE  (RECIPE: default, a recipe JSON object, or - for standard "
    "input)\n"
    "       pmtool cache state PHOTO             (the photo's current develop state, key and suffix)\n"
    "       pmtool cache level-key FILE          (the recipe key in a level file's name)";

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
  if (args.size() != 2) return pmtool::usageError(kCacheUsage);
  const std::string& action = args[0];
  if (action == "level-key") {
    std::printf("%s\n", pm::cache::recipeKeyOfLevelFile(args[1]).c_str());
    return 0;
  }
  if (action == "state") {
    auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
    pm::cache::XMPTransformState state = pm::cache::currentTransformState(args[1], *sidecars, {});
    vxjson::JsonValue out = vxjson::JsonValue::object();
    out.set("recipe", state.toJson());
    out.set("key", vxjson::JsonValue::makeString(state.recipeKey()));
    out.set("suffix", vxjson::JsonValue::makeString(pm::cache::recipeLevelSuffix(state)));
    out.set("edited", vxjson::JsonValue::makeBool(state.isEdited()));
    std::printf("%s\n", vxjson::serialize(out).c_str());
    return 0;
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

PMTOOL_COMMAND("cache", "key|suffix|json RECIPE | state PHOTO | level-key FILE  thumbnail cache recipe keys",
               cacheCommand);
