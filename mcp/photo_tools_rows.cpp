// SPDX-License-Identifier: GPL-3.0-or-later
// The photo family's rows of the tool table, in catalogue order.
#include "mcp/photo_tools.h"

namespace pm::mcp {

// Builds the table that ties each photo tool's name to its published description and to the
// function that runs it. A row holds the family, the tool name, a specification with texts, hints
// and parameters, and a handler made by toolHandler from a function named at compile time. That
// template takes functions of different shapes: photoInfo answers later through a Respond, while
// reveal and openWith return their result directly. The hints mark photo_info and reveal as
// read-only, and trash and reset_sidecar as destructive; those two also require `confirm`.
const std::vector<ToolRow>& photoToolRows() {
  // Built once, on the first call; C++ makes that initialisation safe when several threads arrive
  // together. The specification fields are named initialisers, which must keep the order of their
  // declaration. Names and choices here are repeated as plain strings in the handlers, so both
  // sides must change together: a fourth `detail` value for photo_info would still be refused by
  // photoInfo until its own check knows it. open_with's `app` is free text because it also takes
  // ids and paths, which leaves the checking to openWith. Optional parameters stand in
  // alphabetical order; rename, with two required ones, puts `path` before `name`.
  static const std::vector<ToolRow> rows = {
      {"photo",
       "photo_info",
       {.title = "A photo's facts",
        .description = "Everything Plovermark knows about one photo: the file (size, dates, kind, alias, "
                       "pages, mask, remote placeholder), its sidecar (rating, label, orientation, develop "
                       "present, Vorsk layers, camera profile, process version, keywords), the cache levels "
                       "and the published galleries holding it. detail: summary (default), exif "
                       "(EXIF/IPTC/GPS as the file's reader reads them), xmp (the sidecar's XML).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("detail", choiceSchema({"summary", "exif", "xmp"}, "How much")),
                   optional("path", textSchema("The photo (default: the selection's primary)"))},
        .summary = "file, EXIF, sidecar, cache and publish state."},
       toolHandler<photoInfo>},
      {"photo",
       "set_rating",
       {.title = "Rate",
        .description =
            "Stars 0…5 on photos (0 = no rating), in their XMP sidecars — one undo step «Set Rating».",
        .hints = {.idempotent = true},
        .params = {required("rating", integerSchema("0…5").between(0, 5)), selectionPathsParam()},
        .summary = "stars and colour labels."},
       toolHandler<setRating>},
      {"photo",
       "set_label",
       {.title = "Color label",
        .description = "The color label of photos (none removes it), in their XMP sidecars — one undo step "
                       "«Set Color Label».",
        .hints = {.idempotent = true},
        .params = {required("label",
                            choiceSchema({"none", "red", "yellow", "green", "blue", "purple"}, "The label")),
                   selectionPathsParam()},
        .summary = "stars and colour labels."},
       toolHandler<setLabel>},
      {"photo",
       "rotate",
       {.title = "Rotate",
        .description = "Nondestructive rotation (Ctrl+R / Ctrl+Shift+R): `direction` cw / ccw, or `turns` "
                       "quarter turns clockwise (negative = counter-clockwise); {reset: true} puts the photo "
                       "back as its file says. Writes tiff:Orientation in the sidecar, never the pixels; the "
                       "thumbnails follow by themselves. One undo step «Rotate».",
        .hints = {},
        .params = {optional("direction", choiceSchema({"cw", "ccw"}, "A quarter turn")),
                   selectionPathsParam(),
                   optional("reset", booleanSchema("Back to the file's own orientation")),
                   optional("turns", integerSchema("Quarter turns clockwise (-3…3)").between(-3, 3))},
        .summary = "the orientation in the sidecar, never the pixels."},
       toolHandler<rotate>},
      {"photo",
       "rename",
       {.title = "Rename",
        .description = "Renames a photo (Rename… / F2): `name` is the new base name, the extension is kept; "
                       "sidecars, mask and the aliases pointing at it follow. Refused while the photo is "
                       "open in a RAW editor. Answers the new path. Not undoable: rename it back.",
        .hints = {},
        .params = {required("path", textSchema("The photo")),
                   required("name", textSchema("The new name, without extension"))},
        .summary = "file commands (trash and reset need confirm: true)."},
       toolHandler<rename>},
      {"photo",
       "duplicate_alias",
       {.title = "Duplicate (Alias)",
        .description = "Photo ▸ Duplicate (Alias) (Ctrl+D): an alias next to each photo (same pixels, its "
                       "own sidecar copied from the original's, its own develop). One undo step «Duplicate» "
                       "(sends the aliases to the Trash).",
        .hints = {},
        .params = {selectionPathsParam()},
        .summary = "file commands (trash and reset need confirm: true)."},
       toolHandler<duplicate>},
      {"photo",
       "trash",
       {.title = "Move to the Trash",
        .description = "Moves photos (with their sidecars and mask) to the Trash (the grid's Backspace key). "
                       "Needs confirm: true. Not undoable here: the Trash's Restore brings them back.",
        .hints = {.destructive = true},
        .params = {required("confirm", booleanSchema("Required: true")), selectionPathsParam()},
        .summary = "file commands (trash and reset need confirm: true)."},
       toolHandler<trash>},
      {"photo",
       "reset_sidecar",
       {.title = "Reset XMP Metadata",
        .description =
            "Photo ▸ Reset XMP Metadata (Ctrl+Shift+X): deletes the photos' XMP/ACR sidecars — rating, "
            "label, rotation, crop and every develop setting go back to the original. Needs confirm: true. "
            "One undo step «Reset XMP Metadata» puts the files back byte for byte.",
        .hints = {.destructive = true},
        .params = {required("confirm", booleanSchema("Required: true")), selectionPathsParam()},
        .summary = "file commands (trash and reset need confirm: true)."},
       toolHandler<resetSidecar>},
      {"photo",
       "reveal",
       {.title = "Show in File Manager",
        .description = "Show in File Manager (Ctrl+Alt+R): a file manager window with the photos selected.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {selectionPathsParam()},
        .summary = "the file manager and other applications."},
       toolHandler<reveal>},
      {"photo",
       "open_with",
       {.title = "Open With",
        .description =
            "Opens photos outside the grid: app \"default\" (the Open With rule of Settings ▸ Open With, as "
            "a double-click), \"system\" (the desktop's default application), \"editor\" (Edit / Ctrl+E: "
            "Plovermark's RAW editor or the application the rule names; one photo), a desktop-file id "
            "(\"viewer.desktop\") or an executable's absolute path (each photo one argument, never through a "
            "shell); a suite app's document (an Apps node) opens in its app.",
        .hints = {},
        .params =
            {optional(
                 "app",
                 textSchema("default (default), system, editor, a desktop-file id, or an executable's path")),
             selectionPathsParam()},
        .summary = "the file manager and other applications."},
       toolHandler<openWith>},
      {"photo",
       "history",
       {.title = "Edit history",
        .description = "The photo's develop History (context menu ▸ History): {path, list: true} lists its "
                       "saved versions newest first; {path, revert: id} goes back to that version (the "
                       "current state first becomes a version of its own; undo through Edit ▸ Undo); {path, "
                       "branch: id} is Create a New Version from This (an alias with that version's develop; "
                       "undo «New Version»). Refused while the photo is open in a RAW editor.",
        .hints = {},
        .params = {optional("branch", textSchema("A version id to make a new alias from")),
                   optional("list", booleanSchema("List the versions")),
                   optional("path", textSchema("The photo (default: the selection)")),
                   optional("revert", textSchema("A version id to go back to"))},
        .summary = "the develop history."},
       toolHandler<history>},
      {"photo",
       "convert",
       {.title = "Export",
        .description =
            "Edit ▸ Export… (and the grid's «Export…»; the tool keeps its name `convert`) without the sheet: "
            "new files in another format, the develop, crop and rotation baked in, next to the originals or "
            "in `destination`, never an overwrite (a free name is chosen), no XMP sidecar. Photos go to jpeg "
            "(default), png, tiff, heic, avif, jp2, gif, bmp, tga or psd and vector documents (SVG, AI, EPS) "
            "to pdf; a mixed selection is refused as the sheet does. quality 1, 0.85 (default), 0.6 or 0.4 "
            "for lossy formats; long_edge full (default), 4096, 2048 or 1024; color_space own (default), "
            "srgb, p3, rec2020 or hdr (HEIC and AVIF only; p3 and rec2020 not for GIF, BMP, TGA) — what the "
            "sheet greys out is refused with its reason; keep_metadata (EXIF, IPTC, GPS; default true). "
            "Answers the files written and the failures.",
        .hints = {},
        .params = {optional("color_space", choiceSchema({"own", "srgb", "p3", "rec2020", "hdr"},
                                                        "The space the pixels are converted into")),
                   optional("destination",
                            textSchema("An existing folder (absolute or ~); omitted: next to the originals")),
                   optional("format", choiceSchema({"jpeg", "png", "tiff", "heic", "avif", "jp2", "gif",
                                                    "bmp", "tga", "psd", "pdf"},
                                                   "The destination format")),
                   optional("keep_metadata", booleanSchema("Keep EXIF, IPTC and GPS (default true)")),
                   optional("long_edge",
                            anyOfSchema({choiceSchema({"full"}), integerChoiceSchema({4096, 2048, 1024})},
                                        "full (default) | 4096 | 2048 | 1024")),
                   selectionPathsParam(),
                   optional("quality", numberSchema("1 | 0.85 | 0.6 | 0.4 (lossy formats; default 0.85)")
                                           .between(0.4, 1))},
        .summary = "new files beside the photo or where the answer says."},
       toolHandler<convertTool>},
      {"photo",
       "quick_export",
       {.title = "Quick Export",
        .description =
            "Edit ▸ Quick Export (Ctrl+Shift+E) and the grid's «Quick Export»: the photos exported silently "
            "with Settings ▸ Quick Export, the develop, crop and rotation baked in; name = original + suffix "
            "(default «_export»), «-2», «-3»… when it exists unless overwrite; never the original itself; "
            "vector documents are skipped. Any of format, quality, long_edge, color_space, keep_metadata, "
            "save_to, subfolder, folder, suffix, overwrite given overrides the settings for this run only; "
            "action settings writes the given values into Settings ▸ Quick Export (folder becomes the fixed "
            "folder), answers the whole settings and exports nothing. Answers the files written, failed and "
            "skipped.",
        .hints = {},
        .params = {optional("action", choiceSchema({"export", "settings"}, "export (default) or settings")),
                   optional("color_space", choiceSchema({"own", "srgb", "p3", "rec2020", "hdr"},
                                                        "The space the pixels are converted into")),
                   optional("folder", textSchema("An existing folder (absolute or ~) for save_to folder")),
                   optional("format", choiceSchema({"jpeg", "png", "tiff", "heic", "avif", "jp2", "gif",
                                                    "bmp", "tga", "psd"},
                                                   "The format")),
                   optional("keep_metadata", booleanSchema("Keep EXIF, IPTC and GPS")),
                   optional("long_edge",
                            anyOfSchema({choiceSchema({"full"}), integerChoiceSchema({4096, 2048, 1024})},
                                        "full | 4096 | 2048 | 1024")),
                   optional("overwrite",
                            booleanSchema("Replace a file that already has the name (never the original)")),
                   selectionPathsParam(),
                   optional("quality", numberSchema("1 | 0.85 | 0.6 | 0.4 (lossy formats)").between(0.4, 1)),
                   optional("save_to",
                            choiceSchema(
                                {"originals", "subfolder", "folder"},
                                "Next to the original, in a subfolder of it, or in the fixed folder")),
                   optional("subfolder", textSchema("The subfolder's name (save_to subfolder)")),
                   optional("suffix", textSchema("Added to the original's name; empty = the same name"))},
        .summary = "new files beside the photo or where the answer says."},
       toolHandler<quickExportTool>},
  };
  // The reference stays good after the call because the vector is static, and as it is const its
  // rows never move, so a pointer to a row stays usable too. Rows about the same subject carry the
  // same summary word for word, for example rename, duplicate_alias, trash and reset_sidecar; an
  // edit to one has to be repeated in the others to keep them equal. The format lists of convert
  // and quick_export differ on purpose of use: only convert offers pdf, since quick_export skips
  // vector documents.
  return rows;
}

} // namespace pm::mcp
