// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures family: thumbnail and contact_sheet from the thumbnail cache, render and
// histogram from the editor's engine, the photo resources "…/thumbnail" and "…/render" and the
// prompt "develop_with_previews".
//
// The provider runs on the UI thread; the answers are made on threads of their own.
#pragma once

#include "mcp/picture_encoding.h"
#include "mcp/provider.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pm::cache {
class MultiResolutionCache;
}

namespace pm::mcp {

struct PictureTools : Provider {
  const char* family() const override { return "pictures"; }
  std::string notReady() const override;
  bool readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) override;
  std::vector<PromptInfo> listPrompts() const override;
  bool getPrompt(const std::string& name, const vxjson::JsonValue& arguments, std::string* text) override;
};

// The cache the tools read: the browser's, or the one a test installed (null restores it).
pm::cache::MultiResolutionCache* pictureCache();
void setPictureCacheForTesting(pm::cache::MultiResolutionCache* cache);

// The photo of thumbnail, render and histogram: `path`, else the grid's selected photo (with the
// selection note). Empty with the error on failure.
std::string resolvePicturePhoto(const Args& args, const std::string& tool, std::string& note, std::string& error);

// The answer of a cached level file, shrunk to the width.
ToolResult cachedPictureAnswer(const std::string& path, const std::string& levelFile, int32_t level, int32_t width,
                               bool png);

struct SheetTile {
  std::string path;
  std::string levelFile; // empty when the photo has no usable cached level
  int32_t rating = 0;
  // A photo below the cache's size threshold: decoded directly, as the grid shows it.
  std::shared_ptr<const vxlib::imageio::Image> direct;
};

struct SheetRequest {
  pm::cache::MultiResolutionCache* cache = nullptr;
  std::vector<std::string> paths;
  int32_t columns = 6;
  int32_t cell = 256;
  bool labels = true;
  int32_t width = 4096;
  bool png = false;
  std::string source;
};

constexpr int32_t kSheetGap = 6;
constexpr int32_t kSheetBand = 20;

// The tiles of the request's photos (cached levels only, nothing generated), then the sheet.
ToolResult collectSheetTiles(const SheetRequest& request);
// The sheet of the tiles, its picture and its tile list; the unshrunk sheet goes to *sheet when given.
ToolResult buildContactSheet(const std::vector<SheetTile>& tiles, int32_t columns, int32_t cell, bool labels,
                             int32_t width, bool png, const std::string& source, BgraPicture* sheet = nullptr);
// The file names (and stars) in the bands under the tiles; a sheet that cannot be drawn on stays as it is.
void drawSheetLabels(BgraPicture& sheet, const std::vector<SheetTile>& tiles, int32_t columns, int32_t cell,
                     int32_t gap, int32_t band);

Outcome contactSheet(const Args& args, Respond respond);
Outcome render(const Args& args, bool histogram, Respond respond);
Outcome renderTool(const Args& args, Respond respond);
Outcome histogramTool(const Args& args, Respond respond);

// The histogram of 8-bit RGBA pixels (alpha ignored) as the tool answers it.
vxjson::JsonValue histogramJson(const uint8_t* rgba, int64_t width, int64_t height);

// The most develops of render and histogram that ran at the same moment (tests).
int32_t rendersAtOnceForTesting();

extern const char* const kPicturesNotReady;

} // namespace pm::mcp
