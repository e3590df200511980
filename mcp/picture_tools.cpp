// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures family's frame: catalogue rows, registration, dispatch, the photo argument, the
// resource URIs, the prompt, and the thumbnail tool.
#include "mcp/picture_tools.h"
#include "mcp/confinement.h"

#include "browser/services/browser_services.h"
#include "cache/multi_resolution_cache.h"
#include "mcp/background.h"
#include "mcp/cancellation.h"
#include "mcp/families.h"
#include "mcp/picture_encoding.h"
#include "mcp/registry.h"
#include "mcp/view_tool_host.h"

#include <atomic>
#include <memory>

namespace pm::mcp {

const char* const kPicturesNotReady = "Plovermark's window is not ready yet: try again in a moment.";

namespace {

// clang-format off
// clang-format on

std::atomic<pm::cache::MultiResolutionCache*> gTestCache{nullptr};

struct ThumbnailRequest {
  pm::cache::MultiResolutionCache* cache = nullptr;
  std::string path;
  int32_t level = 1024;
  int32_t width = 1024;
  bool png = false;
  bool wait = false;
  std::string note;
  Respond respond;
  CancelFlag cancel; // the call's: a wait cancelled meanwhile reads and encodes nothing
};

void answerThumbnail(const ThumbnailRequest& request, ToolResult result) {
  request.respond(prependText(request.note, std::move(result)));
}

pm::cache::Resolution resolutionOf(int32_t level) {
  return static_cast<pm::cache::Resolution>(level);
}

// A photo below the cache's size threshold has no level file: the grid decodes it directly at
// the level, and so does the answer.
ToolResult directPictureAnswer(const ThumbnailRequest& request) {
  const pm::cache::ImagePtr image =
      request.cache->loadCachedLevelNow(request.path, resolutionOf(request.level));
  BgraPicture picture;
  std::string error;
  if (!image || !pictureFromDecodedImage(*image, picture, error))
    return errorResult("thumbnail: " + fileName(request.path) + " could not be decoded (the log says).");
  picture = shrinkPicture(picture, request.width);
  std::string bytes = encodePicture(picture, request.png, error);
  if (bytes.empty()) return errorResult("thumbnail: " + error + ".");
  ToolResult r;
  r.addText("The grid's picture of " + fileName(request.path) +
            " (decoded directly: the file is below the cache's "
            "size threshold; level " +
            std::to_string(request.level) + ", " + std::to_string(picture.width) + "×" +
            std::to_string(picture.height) + ").");
  r.addData(std::move(bytes), request.png ? "image/png" : "image/jpeg");
  return r;
}

void lookUpThumbnail(std::shared_ptr<ThumbnailRequest> request) {
  pm::cache::MultiResolutionCache* cache = request->cache;
  if (cache && cache->isBelowCacheThreshold(request->path)) {
    answerThumbnail(*request, directPictureAnswer(*request));
    return;
  }
  const std::string file = cache ? cache->cachedLevelPath(request->path, resolutionOf(request->level)) : std::string();
  if (!file.empty()) {
    answerThumbnail(*request,
                    cachedPictureAnswer(request->path, file, request->level, request->width, request->png));
    return;
  }
  if (!request->wait || !cache) {
    pm::cache::MultiResolutionCache::WorkCounts counts;
    if (cache) counts = cache->workCounts();
    answerThumbnail(*request, errorResult("thumbnail: " + fileName(request->path) +
                                          " has no valid cached picture at " + std::to_string(request->level) +
                                          " for its develop now (the cache: " +
                                          std::to_string(int64_t(counts.single) + counts.batch) + " queued, " +
                                          std::to_string(counts.inFlight) +
                                          " in flight). wait: true makes it, behind the open folder."));
    return;
  }
  // The cache's generation answers once the level file is written (a load into memory may
  // answer with the picture before its file lands, and the answer is only ever read from a file).
  cache->generateCache(request->path, resolutionOf(request->level), pm::cache::Lane::prefetch, 0, false,
                       [request](pm::cache::CacheResult) {
                         runDetached([request] {
                           if (isCancelled(request->cancel)) {
                             answerThumbnail(*request, errorResult("thumbnail: cancelled."));
                             return;
                           }
                           const std::string made =
                               request->cache->cachedLevelPath(request->path, resolutionOf(request->level));
                           if (!made.empty()) {
                             answerThumbnail(*request, cachedPictureAnswer(request->path, made, request->level,
                                                                           request->width, request->png));
                             return;
                           }
                           answerThumbnail(*request,
                                           errorResult("thumbnail: " + fileName(request->path) +
                                                       " could not be made (an unreadable file, or still being "
                                                       "made: try again; the log says)."));
                         });
                       });
}

Outcome thumbnail(const Args& args, Respond respond) {
  std::string note, error;
  const std::string path = resolvePicturePhoto(args, "thumbnail", note, error);
  if (path.empty()) return refuse(error);
  const int64_t level = args.getInt("size", 1024);
  if (level != 256 && level != 512 && level != 1024 && level != 2048)
    return refuse("thumbnail: size is 256, 512, 1024 or 2048.");
  if (args.getInt("page", 1) != 1)
    return refuse("thumbnail: only page 1 from here in Plovermark for Linux (the viewer shows a document's other "
                  "pages: viewer action=page).");
  auto request = std::make_shared<ThumbnailRequest>();
  if (!pictureOptions(args, request->width, request->png, error)) return refuse("thumbnail: " + error);
  request->cache = pictureCache();
  request->path = path;
  request->level = int32_t(level);
  request->wait = args.getBool("wait", false);
  request->note = note;
  request->respond = std::move(respond);
  request->cancel = currentCallCancel();
  runDetached([request] { lookUpThumbnail(request); });
  return Outcome::pending();
}

constexpr std::string_view kPhotoPrefix = "plovermark://photo/";

// "%" with two more characters: one byte of their base-16 value as strtol reads it (white space
// and a sign first, stopping at the first non-digit, nothing read giving 0).
std::string decodeResourcePart(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string pair(text.substr(i + 1, 2));
      out.push_back(char(std::strtol(pair.c_str(), nullptr, 16) & 0xFF));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string replaceEvery(std::string text, std::string_view what, const std::string& with) {
  std::string out;
  size_t at = 0;
  for (size_t next; (next = text.find(what, at)) != std::string::npos; at = next + what.size())
    out.append(text, at, next - at).append(with);
  out.append(text, at, std::string::npos);
  return out;
}

} // namespace

pm::cache::MultiResolutionCache* pictureCache() {
  if (pm::cache::MultiResolutionCache* cache = gTestCache.load()) return cache;
  return pm::browser::services().cache;
}

void setPictureCacheForTesting(pm::cache::MultiResolutionCache* cache) {
  gTestCache.store(cache);
}

std::string resolvePicturePhoto(const Args& args, const std::string& tool, std::string& note, std::string& error) {
  note.clear();
  if (args.has("path")) {
    std::string refused;
    const std::optional<std::string> path = confinedPath(args.getString("path"), PathUse::photo, &refused);
    if (!path) {
      error = tool + ": " + refused;
      return {};
    }
    return *path;
  }
  std::string refused;
  const std::string photo = focusedPhoto(&refused);
  if (photo.empty()) {
    error = tool + ": " + (refused.empty() ? "no `path` given and no photo selected in the grid." : refused);
    return {};
  }
  PathList list;
  list.paths = {photo};
  list.fromSelection = true;
  note = selectionNote(list);
  return photo;
}

ToolResult cachedPictureAnswer(const std::string& path, const std::string& levelFile, int32_t level, int32_t width,
                               bool png) {
  BgraPicture picture;
  std::string error;
  if (!decodePictureFile(levelFile, picture, error))
    return errorResult("thumbnail: the cached picture of " + fileName(path) + " — " + error + ".");
  picture = shrinkPicture(picture, width);
  std::string bytes = encodePicture(picture, png, error);
  if (bytes.empty()) return errorResult("thumbnail: " + error + ".");
  ToolResult r;
  r.addText("The grid's cached picture of " + fileName(path) + " (level " + std::to_string(level) + ", " +
            std::to_string(picture.width) + "×" + std::to_string(picture.height) + ").");
  r.addData(std::move(bytes), png ? "image/png" : "image/jpeg");
  return r;
}

std::string PictureTools::notReady() const {
  return viewToolHost().browserRunning() ? std::string() : kPicturesNotReady;
}

Outcome renderTool(const Args& args, Respond respond) {
  return render(args, false, std::move(respond));
}

Outcome histogramTool(const Args& args, Respond respond) {
  return render(args, true, std::move(respond));
}

bool PictureTools::readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) {
  for (std::string_view suffix : {std::string_view("/thumbnail"), std::string_view("/render")}) {
    if (uri.size() <= kPhotoPrefix.size() + suffix.size()) continue;
    if (uri.compare(0, kPhotoPrefix.size(), kPhotoPrefix) != 0) continue;
    if (uri.compare(uri.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string path = decodeResourcePart(
        std::string_view(uri).substr(kPhotoPrefix.size(), uri.size() - kPhotoPrefix.size() - suffix.size()));
    vxjson::JsonValue a = vxjson::JsonValue::object();
    a.set("path", vxjson::JsonValue::fromString(path));
    if (suffix == "/thumbnail") a.set("wait", vxjson::JsonValue::fromBool(true));
    if (toolName) *toolName = suffix == "/thumbnail" ? "thumbnail" : "render";
    if (arguments) *arguments = std::move(a);
    return true;
  }
  return false;
}

std::vector<PromptInfo> PictureTools::listPrompts() const {
  return {PromptInfo{"develop_with_previews",
                     "Develop a photo, looking",
                     "Look, read, edit, look again, compare, undo if worse.",
                     {PromptArgument{"path", "The photo's absolute path", true},
                      PromptArgument{"goal", "What the develop should achieve", false}}}};
}

bool PictureTools::getPrompt(const std::string& name, const vxjson::JsonValue& arguments, std::string* text) {
  if (name != "develop_with_previews") return false;
  const Args args(arguments);
  const std::string path = args.getString("path", "<the photo's path>");
  const std::string goal = args.getString("goal", "a natural, well-exposed photo");
  static const char* const kTemplate =
      "Develop {path} towards: {goal}. Work like a photographer at the editor, looking before and after each "
      "change:\n"
      "1. Look: thumbnail path={path} (the grid's picture), then render path={path} for the develop now; "
      "histogram for the tones.\n"
      "2. Read: get_develop path={path} — what is already set; describe_develop section=slots for the names, crs "
      "keys and ranges (only values inside the ranges are accepted).\n"
      "3. Try without writing: render path={path} develop_override={…set_develop's fields…}; compare it with "
      "step 1.\n"
      "4. Edit: set_develop path={path} with the fields that worked (one undo step; it answers before → after).\n"
      "5. Look again: render (and histogram) — compare with the picture before. Worse? Undo it: the photo's open "
      "editor window takes Ctrl+Z (editor action=undo), else the browser's Edit ▸ Undo (menu \"Edit>Undo\"); or "
      "set the values back.\n"
      "6. Repeat small steps. Prefer the Basic sliders (exposure, Contrast, Highlights, Shadows, Whites, Blacks), "
      "white balance (auto_white_balance or temp / tint), then the curves and colour. Never write to a photo you "
      "were not asked to edit.";
  if (text) *text = replaceEvery(replaceEvery(kTemplate, "{path}", path), "{goal}", goal);
  return true;
}

namespace {

// The arguments every picture tool takes.
ToolParam widthParam() {
  return optional("width",
                  integerSchema("The picture's width in pixels (default 1024, at most 4096; never enlarged)")
                      .between(64, 4096));
}

ToolParam formatParam() {
  return optional("format", choiceSchema({"jpeg", "png"}, "jpeg (default) | png"));
}

} // namespace

const std::vector<ToolRow>& pictureToolRows() {
  static const std::vector<ToolRow> rows = {
      {"pictures",
       "thumbnail",
       {.title = "A photo's thumbnail",
        .description =
            "The grid's cached picture of the photo (oriented, developed as its sidecar says) at `size` 256 "
            "| 512 | 1024 (default) | 2048. Not cached: without `wait`, says so with the cache's state; with "
            "`wait`, asks the cache through its prefetch lane — BEHIND the open folder — and answers when it "
            "lands (or says it is still being made). Page documents: `page` (1 = the first).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {formatParam(), optional("page", integerSchema("A page document's page (1…)").atLeast(1)),
                   selectedPhotoParam(),
                   optional("size", integerSchema("256 | 512 | 1024 | 2048").between(256, 2048)),
                   optional("wait", booleanSchema("Make it when not cached (behind the open folder)")),
                   widthParam()},
        .summary = "pictures of one or many photos."},
       toolHandler<thumbnail>},
      {"pictures",
       "contact_sheet",
       {.title = "A contact sheet",
        .description =
            "Many photos in one picture from the cache (256/512 levels, never generated): `folder` (its "
            "photos, the grid's order when it is the folder open) or `paths`; `columns` (6), `cell` px "
            "(256), `labels` (file name and stars, default true), `limit` (60). Missing pictures are grey "
            "«not cached» tiles. Answers the tiles in order.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("cell", integerSchema("A tile's size in px (default 256)").between(64, 512)),
                   optional("columns", integerSchema("Columns (default 6)").between(1, 20)),
                   optional("folder", textSchema("A folder's absolute path")), formatParam(),
                   optional("labels", booleanSchema("Names and stars under the tiles (default true)")),
                   optional("limit", integerSchema("At most this many photos (default 60)").between(1, 400)),
                   optional("paths", arraySchema(textSchema(), "Photos' absolute paths")), widthParam()},
        .summary = "pictures of one or many photos."},
       toolHandler<contactSheet>},
      {"pictures",
       "render",
       {.title = "Render a develop",
        .description =
            "The photo developed by the RAW editor's engine as its sidecar says — or with "
            "`develop_override` (set_develop's fields, applied for this render only: NOTHING is "
            "written) — turned and cropped as an export writes it, at `long_edge` (the picture's "
            "long edge: 1024, at most 4096; with `width` alone, as large as makes the picture that "
            "wide, never enlarged), `output` srgb (default) | p3-d65 | hdr (a 16-bit PQ PNG). One "
            "render at a time, behind the open folder (it waits up to 15 s and says so). Use it to "
            "try values before set_develop and to compare after.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("develop_override", objectSchema("set_develop's fields, for this render only")),
                   formatParam(),
                   optional("long_edge", integerSchema("Pixels (default 1024)").between(64, 4096)),
                   optional("output", choiceSchema({"srgb", "p3-d65", "hdr"}, "srgb | p3-d65 | hdr")),
                   selectedPhotoParam(), widthParam()},
        .summary = "pictures of one or many photos."},
       toolHandler<renderTool>},
      {"pictures",
       "histogram",
       {.title = "A photo's histogram",
        .description = "The develop's histogram as the Tone Curve shows it (luminance, red, green, blue × "
                       "256 bins, each scaled to its own peak) from a 1024 px sRGB render, plus the mean "
                       "luminance and the clipped shares. `develop_override` as in render.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("develop_override", objectSchema("set_develop's fields, for this measure only")),
                   selectedPhotoParam()},
        .summary = "pictures of one or many photos."},
       toolHandler<histogramTool>},
  };
  return rows;
}

void registerPicturesTools() {
  static PictureTools* tools = new PictureTools();
  registerProvider(tools);
}

} // namespace pm::mcp
