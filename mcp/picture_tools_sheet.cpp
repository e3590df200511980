// SPDX-License-Identifier: GPL-3.0-or-later
// contact_sheet: the handler, the tiles from the cache, the sheet and its labels.
#include "cache/multi_resolution_cache.h"
#include "foundation/path.h"
#include "mcp/background.h"
#include "mcp/confinement.h"
#include "mcp/picture_tools.h"
#include "mcp/view_tool_host.h"
#include "model/folder_manager.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace pm::mcp {

namespace {

// Builds one labelled picture out of many photos' cached thumbnails and answers a tool call with
// it. contactSheet checks the arguments and settles the list of photos, then hands a copy of the
// request to background work and returns a pending outcome. There collectSheetTiles finds a cached
// level for the photos and buildContactSheet lays them out in a grid, draws the labels, shrinks
// the whole and encodes it. Tiles and labels are placed by the same arithmetic of cell, gap and
// band in two functions, so a change to the layout has to be made in both.
void fillSheetRect(BgraPicture& sheet, int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  // The far edges come from the unclamped origin, so a rectangle that starts left of or above the
  // sheet loses that part instead of being shifted inward.
  const int32_t x1 = std::min(sheet.width, x0 + w), y1 = std::min(sheet.height, y0 + h);
  for (int32_t y = std::max(0, y0); y < y1; ++y)
    for (int32_t x = std::max(0, x0); x < x1; ++x) {
      uint8_t* p = sheet.bgra.data() + (size_t(y) * size_t(sheet.width) + size_t(x)) * 4;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
}

// Lays the tile over what the sheet already holds, so the sheet must be filled first. Pixels that
// fall outside are skipped one by one; without the column test they would land in a neighbouring
// row.
void copyTileInto(BgraPicture& sheet, const BgraPicture& tile, int32_t left, int32_t top) {
  for (int32_t y = 0; y < tile.height; ++y) {
    const int32_t sy = top + y;
    if (sy < 0 || sy >= sheet.height) continue;
    for (int32_t x = 0; x < tile.width; ++x) {
      const int32_t sx = left + x;
      if (sx < 0 || sx >= sheet.width) continue;
      const uint8_t* s = tile.bgra.data() + (size_t(y) * size_t(tile.width) + size_t(x)) * 4;
      uint8_t* d = sheet.bgra.data() + (size_t(sy) * size_t(sheet.width) + size_t(sx)) * 4;
      // Levels are opaque pictures; a transparent part shows the sheet's fill through it.
      const int a = s[3];
      // Weighs tile against sheet by alpha; adding 127 rounds to the nearest value. Alpha 255
      // gives the tile's own value back, alpha 0 the sheet's. With alpha 128, a tile value of 200
      // over 22 gives (25600 + 2794 + 127) / 255 = 111.
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
      d[3] = 255;
    }
  }
}

} // namespace

// Refusals are returned at once, before any background work starts. `paths` wins over `folder`
// when both are given, and with neither the folder open in the grid is taken.
Outcome contactSheet(const Args& args, Respond respond) {
  SheetRequest request;
  std::vector<std::string> leftOut; // photos of the open folder the library's bounds keep out
  if (args.has("paths")) {
    const PathList list = resolvePaths(args, "paths", true);
    if (!list.problem.empty()) return refuse("contact_sheet: " + list.problem);
    request.paths = list.paths;
    request.source = "the given list";
  } else {
    pm::model::FolderManager* fm = viewToolHost().folderManager();
    // Without a folder manager this stays empty, and the comparison below then refuses. Past that
    // comparison fm is therefore known to be non-null.
    const std::optional<std::string> open = fm ? fm->currentFolder() : std::nullopt;
    std::optional<std::string> folder;
    if (args.has("folder"))
      folder = resolvePath(args.getString("folder"));
    else
      folder = open;
    if (!folder || folder->empty() || (*folder)[0] != '/')
      return refuse("contact_sheet needs `folder` (absolute or ~) or `paths` (or a folder open in the grid).");
    if (!open || !pm::path::samePath(*open, *folder))
      return refuse("contact_sheet: only the folder open in the grid from `folder` in Plovermark for Linux "
                    "(navigate to " +
                    *folder + " first), or give `paths` (list_items lists a folder's photos).");
    // The folder's list is a road to the photos like any other: a link in it that leads out of
    // the library shows no picture.
    const LibraryRoots roots = resolvedLibraryRoots();
    for (const pm::model::BrowserItem& item : fm->displayedItems()) {
      if (item.isFolder()) continue;
      (confinementReason(item.path(), PathUse::photo, roots).empty() ? request.paths : leftOut)
          .push_back(item.path());
    }
    request.source = *folder;
  }
  // Clamped as 64-bit numbers before narrowing, so a huge argument becomes the upper bound instead
  // of wrapping round in 32 bits.
  request.columns = int32_t(std::clamp<int64_t>(args.getInt("columns", 6), 1, 20));
  request.cell = int32_t(std::clamp<int64_t>(args.getInt("cell", 256), 64, 512));
  const int64_t limit = std::clamp<int64_t>(args.getInt("limit", 60), 1, 400);
  request.labels = args.getBool("labels", true);
  std::string error;
  if (!pictureOptions(args, request.width, request.png, error)) return refuse("contact_sheet: " + error);
  // Replaces whatever width pictureOptions set when the caller named none: a sheet of many tiles
  // has a default of its own.
  if (!args.has("width")) request.width = 4096;
  // Keeps the first photos of the list. The limit is at least 1, so the emptiness test that
  // follows can only fire on a list that was empty before.
  if (int64_t(request.paths.size()) > limit) request.paths.resize(size_t(limit));
  if (request.paths.empty()) return refuse("contact_sheet: no photo to show.");
  request.cache = pictureCache();
  // The lambda captures copies because it may run after this function has returned and its locals
  // are gone.
  background(
      [request, leftOut] {
        ToolResult r = collectSheetTiles(request);
        // An error result is passed on without the note about photos left out.
        if (!r.isError && !leftOut.empty())
          r.addText("Left out, as every tool holds them to the library: " + namesList(leftOut, 6) + ".");
        return r;
      },
      std::move(respond));
  return Outcome::pending();
}

// Tries three sources per photo: the level file nearest the cell size, the other level file, then
// for a photo below the cache's threshold a picture loaded straight into memory. A tile that gets
// none, as when there is no cache, is still kept and drawn grey, so the tiles match the request's
// paths one for one.
ToolResult collectSheetTiles(const SheetRequest& request) {
  using pm::cache::Resolution;
  // The smaller level is enough up to a cell of 256; a cell of 300 prefers r512, so that the tile
  // is shrunk and not left smaller than its cell.
  const Resolution preferred = request.cell <= 256 ? Resolution::r256 : Resolution::r512;
  const Resolution other = preferred == Resolution::r256 ? Resolution::r512 : Resolution::r256;
  std::vector<SheetTile> tiles;
  tiles.reserve(request.paths.size());
  for (const std::string& path : request.paths) {
    SheetTile tile{path, {}, 0};
    if (request.cache) {
      tile.levelFile = request.cache->cachedLevelPath(path, preferred);
      if (tile.levelFile.empty()) tile.levelFile = request.cache->cachedLevelPath(path, other);
      if (tile.levelFile.empty() && request.cache->isBelowCacheThreshold(path))
        tile.direct = request.cache->loadCachedLevelNow(path, preferred);
    }
    tiles.push_back(std::move(tile));
  }
  return buildContactSheet(tiles, request.columns, request.cell, request.labels, request.width, request.png,
                           request.source);
}

ToolResult buildContactSheet(const std::vector<SheetTile>& givenTiles, int32_t columns, int32_t cell, bool labels,
                             int32_t width, bool png, const std::string& source, BgraPicture* unshrunk) {
  // A copy, because the ratings read below are written into the tiles for the labels.
  std::vector<SheetTile> tiles = givenTiles;
  const int32_t gap = kSheetGap, band = labels ? kSheetBand : 0;
  const int32_t n = int32_t(tiles.size());
  columns = std::max(1, columns);
  // Rounds up, so a part-filled last row counts: 7 photos in 6 columns give (7 + 5) / 6 = 2 rows.
  const int32_t rows = (n + columns - 1) / columns;
  BgraPicture sheet;
  sheet.width = columns * (cell + gap) + gap;
  sheet.height = rows * (cell + band + gap) + gap;
  sheet.bgra.resize(size_t(sheet.width) * size_t(sheet.height) * 4);
  // Makes the sheet opaque before anything is laid on it. Both the blending in copyTileInto and
  // the label drawing depend on that.
  fillSheetRect(sheet, 0, 0, sheet.width, sheet.height, 22, 24, 28);
  std::unique_ptr<pm::xmp::XMPSidecarManager> sidecars;
  if (labels) sidecars = std::make_unique<pm::xmp::XMPSidecarManager>();
  int32_t missing = 0;
  for (int32_t i = 0; i < n; ++i) {
    SheetTile& tile = tiles[size_t(i)];
    // Fills row by row: with 6 columns, tile 7 lands in column 1 of row 1, counted from 0.
    const int32_t x0 = gap + (i % columns) * (cell + gap), y0 = gap + (i / columns) * (cell + band + gap);
    BgraPicture picture;
    std::string error;
    const bool decoded = !tile.levelFile.empty()
                             ? decodePictureFile(tile.levelFile, picture, error)
                             : tile.direct && pictureFromDecodedImage(*tile.direct, picture, error);
    if (decoded) {
      // The smaller ratio makes both sides fit, and a picture is never enlarged. In a cell of 256,
      // one of 512 by 341 has the ratios 0.75 and 0.5 and becomes 256 wide. In a cell of 512, one
      // 256 wide keeps its size and is centred with 128 free on either side.
      const double u = std::min(double(cell) / picture.height, double(cell) / picture.width);
      if (u < 1) picture = shrinkPicture(picture, std::max(1, int32_t(std::floor(picture.width * u))));
      copyTileInto(sheet, picture, x0 + (cell - picture.width) / 2, y0 + (cell - picture.height) / 2);
    } else {
      fillSheetRect(sheet, x0, y0, cell, cell, 58, 58, 58);
      ++missing;
    }
    if (labels && sidecars)
      if (std::shared_ptr<const pm::xmp::XMPMetadata> meta = sidecars->metadataFor(tile.path))
        tile.rating = meta->basic ? meta->basic->rating.value_or(0) : 0;
  }
  // Has to follow the loop, which collects the ratings, and precede the copy and the shrinking, so
  // that both carry the labels.
  if (labels) drawSheetLabels(sheet, tiles, columns, cell, gap, band);
  if (unshrunk) *unshrunk = sheet;
  const BgraPicture shrunk = shrinkPicture(sheet, width);
  std::string error;
  std::string bytes = encodePicture(shrunk, png, error);
  // No bytes means the encoding failed, and the whole answer becomes an error. A tile that fails
  // to decode costs only that tile.
  if (bytes.empty()) return errorResult("contact_sheet: " + error + ".");
  std::string text = "A contact sheet of " + std::to_string(n) + " photo" + (n == 1 ? "" : "s") + " of " + source +
                     ", " + std::to_string(columns) + " columns";
  text += missing == 0 ? std::string(".")
                       : "; " + std::to_string(missing) +
                             " grey tiles are not cached (thumbnail wait: true makes one).";
  ToolResult r;
  r.addText(std::move(text));
  r.addData(std::move(bytes), png ? "image/png" : "image/jpeg");
  vxjson::JsonValue list = vxjson::JsonValue::array();
  // Lists the photos in the order of the grid, so a reader can match a tile to its path by
  // counting.
  for (const SheetTile& tile : tiles) {
    vxjson::JsonValue o = vxjson::JsonValue::object();
    o.set("path", vxjson::JsonValue::fromString(tile.path));
    o.set("cached", vxjson::JsonValue::fromBool(!tile.levelFile.empty() || tile.direct));
    list.push(std::move(o));
  }
  r.addJson(list);
  return r;
}

// Draws into the sheet's own bytes through a Cairo surface, which does not copy them, so the
// buffer must not be resized or freed while the surface exists. If the surface cannot be made, the
// sheet stays as it was, without labels.
void drawSheetLabels(BgraPicture& sheet, const std::vector<SheetTile>& tiles, int32_t columns, int32_t cell,
                     int32_t gap, int32_t band) {
  if (!sheet.valid() || columns < 1) return;
  // The sheet is opaque, so its straight BGRA bytes are the surface's premultiplied ARGB32 as they stand.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(sheet.bgra.data(), CAIRO_FORMAT_ARGB32, sheet.width,
                                                                 sheet.height, sheet.width * 4);
  // The sheet's rows are packed without padding, so Cairo's stride has to be exactly four bytes a
  // pixel. A surface in an error state still has to be destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, sheet.width) != sheet.width * 4) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("sans-serif");
  // An absolute size is in device units, so the text is 12 pixels whatever the screen's
  // resolution, and the band's height can be fixed.
  pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
  pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, cell * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  // Keeps a file name that contains a line break on one line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  for (size_t i = 0; i < tiles.size(); ++i) {
    const int32_t c = int32_t(i) % columns, r = int32_t(i) / columns;
    const int32_t left = gap + c * (cell + gap), top = gap + r * (cell + band + gap) + cell;
    std::string label = fileName(tiles[i].path);
    // A rating below 1 adds nothing, and one above 5 is drawn as five stars; a rating of 3 adds
    // two spaces and ***.
    if (tiles[i].rating >= 1) label += "  " + std::string(size_t(std::min(tiles[i].rating, 5)), '*');
    pango_layout_set_text(layout, label.c_str(), int(label.size()));
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    // A clip can only narrow the one in force, so without save and restore the second label would
    // be clipped to nothing.
    cairo_save(cr);
    cairo_rectangle(cr, left, top, cell, band);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 220 / 255.0, 222 / 255.0, 226 / 255.0);
    cairo_move_to(cr, left, top + (band - textHeight) / 2.0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Cairo may hold back drawing; the flush brings it into the bytes before they are touched
  // directly again.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  for (size_t i = 3; i < sheet.bgra.size(); i += 4) sheet.bgra[i] = 255;
}

} // namespace pm::mcp
