// SPDX-License-Identifier: GPL-3.0-or-later
// The photo family's sidecar edits: rating, colour label, rotation and the sidecar reset, each one
// undo step of the browser's undo.
#include "browser/services/browser_services.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/filetypes.h"
#include "mcp/background.h"
#include "mcp/photo_tools.h"
#include "mcp/protocol.h"
#include "model/folder_scan.h"
#include "model/orientation_service.h"
#include "win/shell/l10n.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"

#include <memory>

namespace pm::mcp {

namespace {

pm::xmp::XMPSidecarManager& sidecarService() {
  pm::xmp::XMPSidecarManager* m = pm::browser::services().sidecarManager;
  return m ? *m : pm::xmp::sharedSidecarManager();
}

// Splits the paths in their order into touched and one failure text per failure.
void splitFailures(const std::vector<std::string>& paths,
                   const std::vector<pm::xmp::PhotoWriteFailure>& failures, std::vector<std::string>* touched,
                   std::vector<std::string>* failed) {
  for (const std::string& path : paths) {
    bool any = false;
    for (const pm::xmp::PhotoWriteFailure& f : failures) {
      if (f.photoPath != path) continue;
      any = true;
      failed->push_back(fileName(path) + ": " + f.result.message);
    }
    if (!any) touched->push_back(path);
  }
}

using BatchWrite = std::function<std::vector<pm::xmp::PhotoWriteFailure>(const std::vector<std::string>&,
                                                                         const std::string&)>;

// Steps 5 to 9 of a rating or label call: the write on a worker, the refresh and the answer on
// the UI thread.
Outcome runBatch(BatchWrite write, std::vector<std::string> paths, std::string undoName, std::string note,
                 std::string verb, Respond respond) {
  runDetached([write = std::move(write), paths = std::move(paths), undoName = std::move(undoName),
               note = std::move(note), verb = std::move(verb), respond = std::move(respond)]() mutable {
    const std::vector<pm::xmp::PhotoWriteFailure> failures = write(paths, undoName);
    std::vector<std::string> touched, failed;
    splitFailures(paths, failures, &touched, &failed);
    pm::runOnUiThread([paths = std::move(paths), touched = std::move(touched), failed = std::move(failed),
                       undoName = std::move(undoName), note = std::move(note), verb = std::move(verb),
                       respond = std::move(respond)] {
      refreshAfterSidecarEdit(paths);
      respond(prependText(note, batchResult(verb, touched, undoName, failed)));
    });
  });
  return Outcome::pending();
}

} // namespace

Outcome setRating(const Args& args, Respond respond) {
  if (!args.has("rating")) return refuse("set_rating needs `rating` (0…5).");
  const int64_t rating = args.getInt("rating", -1);
  if (rating < 0 || rating > 5) return refuse("set_rating: rating is 0…5.");
  PathList list = editablePaths(args, "paths");
  if (!list.problem.empty()) return Outcome::now(errorResult(list.problem));
  std::string undoName = pm::l10n::tr(std::string("Set Rating"));
  std::string note = selectionNoteOf(list);
  log("set_rating " + std::to_string(rating) + " on " + std::to_string(list.paths.size()) + ": " +
      namesList(list.paths, 6));
  std::string verb = rating == 0 ? std::string("Rating removed from")
                                 : "Rated " + std::to_string(rating) + " star" + (rating == 1 ? "" : "s");
  pm::xmp::XMPSidecarManager* manager = &sidecarService();
  BatchWrite write = [manager, rating](const std::vector<std::string>& paths, const std::string& undo) {
    return pm::xmp::ratePhotos(*manager, int32_t(rating), paths, undo);
  };
  return runBatch(std::move(write), std::move(list.paths), std::move(undoName), std::move(note),
                  std::move(verb), std::move(respond));
}

Outcome setLabel(const Args& args, Respond respond) {
  static const char* const kLabels[][2] = {
      {"red", "Red"}, {"yellow", "Yellow"}, {"green", "Green"}, {"blue", "Blue"}, {"purple", "Purple"}};
  const std::string label = pm::text::asciiLowercase(args.getString("label", ""));
  std::optional<std::string> stored;
  bool known = label == "none";
  for (const auto& row : kLabels)
    if (label == row[0]) {
      stored = row[1];
      known = true;
    }
  if (!known) return refuse("set_label: label is none, red, yellow, green, blue or purple.");
  PathList list = editablePaths(args, "paths");
  if (!list.problem.empty()) return Outcome::now(errorResult(list.problem));
  std::string undoName = pm::l10n::tr(std::string("Set Color Label"));
  std::string note = selectionNoteOf(list);
  log("set_label " + label + " on " + std::to_string(list.paths.size()) + ": " + namesList(list.paths, 6));
  std::string verb = label == "none" ? std::string("Color label removed from") : "Labelled " + label;
  pm::xmp::XMPSidecarManager* manager = &sidecarService();
  BatchWrite write = [manager, stored](const std::vector<std::string>& paths, const std::string& undo) {
    return pm::xmp::labelPhotos(*manager, stored, paths, undo);
  };
  return runBatch(std::move(write), std::move(list.paths), std::move(undoName), std::move(note),
                  std::move(verb), std::move(respond));
}

// ---- rotate

namespace {

struct RotationItem {
  std::string path;
  int32_t turns = 0;
};

// The completions of one rotate call share it; UI thread only, except the recorder.
struct RotateGesture {
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> recorder;
  size_t pending = 0;
  std::vector<std::string> touched;
  std::vector<std::string> failed;
};

// What every completion of one call carries.
struct RotationAnswer {
  std::string verb, undoName, skipped, note;
  std::vector<std::string> mirrored;
  Respond respond;
};

int turnsFromDirection(const std::string& word, bool* known) {
  *known = true;
  if (word == "cw" || word == "clockwise") return 1;
  if (word == "ccw" || word == "counterclockwise" || word == "counter-clockwise") return -1;
  *known = false;
  return 0;
}

int positiveQuarter(int64_t t) {
  return int(((t % 4) + 4) % 4);
}

void rotationDone(const std::shared_ptr<RotateGesture>& gesture,
                  const std::shared_ptr<RotationAnswer>& answer, const RotationItem& item, bool inGrid,
                  bool ok, const std::string& error) {
  if (ok) {
    gesture->touched.push_back(item.path);
  } else {
    gesture->failed.push_back(fileName(item.path) + ": " + error);
    const PhotoToolHooks h = photoToolHooks();
    if (inGrid && h.gridExists()) h.noteRotation(item.path, -item.turns);
  }
  if (--gesture->pending != 0) return;
  ToolResult result = batchResult(answer->verb, gesture->touched, answer->undoName, gesture->failed);
  if (!answer->skipped.empty()) result.addText(answer->skipped);
  if (!answer->mirrored.empty())
    result.addText("Not reset (a mirrored sidecar orientation): " + namesList(answer->mirrored, 6) + ".");
  result = prependText(answer->note, std::move(result));
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> recorder = gesture->recorder;
  if (!recorder) {
    answer->respond(std::move(result));
    return;
  }
  // The answer waits for the commit, so that an undo the client sends next finds this step (the
  // step reaches the undo list through the UI thread before the answer does).
  runDetached([recorder, answer, result = std::move(result)]() mutable {
    recorder->commit();
    pm::runOnUiThread([answer, result = std::move(result)]() mutable { answer->respond(std::move(result)); });
  });
}

} // namespace

Outcome rotate(const Args& args, Respond respond) {
  const bool reset = args.getBool("reset", false);
  int count = 0;
  if (!reset) {
    int64_t t = 0;
    if (args.has("turns")) {
      t = int32_t(args.getInt("turns", 0));
    } else {
      bool known = false;
      t = turnsFromDirection(pm::text::asciiLowercase(args.getString("direction", "")), &known);
      if (!known) return refuse("Give `direction` (cw / ccw), `turns`, or reset: true.");
    }
    count = positiveQuarter(t);
    if (count == 0) return Outcome::now(textResult("Zero turns: nothing to rotate."));
  }
  PathList list = editablePaths(args, "paths");
  if (!list.problem.empty()) return Outcome::now(errorResult(list.problem));
  const std::string note = selectionNoteOf(list);

  std::vector<std::string> rotatable, skippedPaths;
  for (const std::string& p : list.paths)
    (pm::filetypes::isMediaFile(p) ? skippedPaths : rotatable).push_back(p);
  std::string skipped;
  if (!skippedPaths.empty())
    skipped = "Skipped " + std::to_string(skippedPaths.size()) + " video/audio file" +
              (skippedPaths.size() == 1 ? "" : "s") + " (not rotatable): " + namesList(skippedPaths, 6) + ".";
  if (rotatable.empty()) {
    ToolResult r;
    r.addText("Rotated 0 photos. " + skipped);
    return Outcome::now(prependText(note, std::move(r)));
  }

  std::vector<RotationItem> items;
  std::vector<std::string> mirrored;
  if (!reset) {
    for (const std::string& p : rotatable) items.push_back({p, count});
  } else {
    for (const std::string& p : rotatable) {
      const std::optional<pm::model::SidecarOrientation> s = pm::model::sidecarOrientation(p);
      if (!s) continue;
      const pm::xmp::XMPOrientation f = pm::model::SidecarOrientationService::shared().pictureOrientation(p);
      if (s->mirrored != f.mirrored) {
        mirrored.push_back(p);
        continue;
      }
      const int turns = s->mirrored ? positiveQuarter(s->quarterTurns - f.quarterTurns)
                                    : positiveQuarter(f.quarterTurns - s->quarterTurns);
      if (turns != 0) items.push_back({p, turns});
    }
    if (items.empty()) {
      if (mirrored.empty())
        return Outcome::now(prependText(note, textResult("No sidecar rotation on " + namesList(rotatable, 6) +
                                                         ": already as the file says.")));
      return Outcome::now(prependText(
          note,
          errorResult("rotate reset: " + namesList(mirrored, 6) +
                      " has a mirrored orientation in its sidecar, which is not reset from here on Linux "
                      "(reset_sidecar removes the whole sidecar; or rotate by turns).")));
    }
  }

  const std::string undoName = pm::l10n::tr(std::string("Rotate"));
  log("rotate " + (reset ? std::string("reset") : "+" + std::to_string(count)) + " on " +
      std::to_string(rotatable.size()) + ": " + namesList(rotatable, 6));
  auto gesture = std::make_shared<RotateGesture>();
  gesture->recorder = pm::xmp::beginUndoTransaction(undoName);
  gesture->pending = items.size();
  auto answer = std::make_shared<RotationAnswer>();
  answer->verb =
      reset ? std::string("Rotation reset on") : "Rotated +" + std::to_string(count * 90) + "° clockwise";
  answer->undoName = undoName;
  answer->skipped = skipped;
  answer->note = note;
  answer->mirrored = mirrored;
  answer->respond = std::move(respond);

  const PhotoToolHooks h = photoToolHooks();
  for (const RotationItem& item : items) {
    const bool inGrid = h.gridExists() && h.gridHolds(item.path);
    if (inGrid) h.noteRotation(item.path, item.turns);
    std::shared_ptr<pm::xmp::SidecarUndoTransaction> recorder = gesture->recorder;
    std::function<void()> beforeWrite = [recorder, path = item.path] {
      if (recorder) recorder->capture(path);
    };
    auto completion = [gesture, answer, item, inGrid](bool ok, const std::string& error) {
      pm::runOnUiThread([gesture, answer, item, inGrid, ok, error] {
        rotationDone(gesture, answer, item, inGrid, ok, error);
      });
    };
    h.rotate(item.path, item.turns, std::move(beforeWrite), std::move(completion));
  }
  return Outcome::pending();
}

// ---- reset_sidecar

ToolResult resetSidecar(const Args& args) {
  if (!args.getBool("confirm", false))
    return errorResult(
        "reset_sidecar deletes the photos' XMP sidecars (rating, label, rotation, develop): it "
        "needs confirm: true (nothing was deleted).");
  PathList list = editablePaths(args, "paths");
  if (!list.problem.empty()) return errorResult(list.problem);
  const PhotoToolHooks h = photoToolHooks();
  if (!h.gridExists()) return errorResult(kWindowNotReady);
  const std::string refusal =
      editorRefusal(list.paths, "reset_sidecar refused (nothing deleted): ",
                    " is open in the RAW editor (editor action=cancel or close first).");
  if (!refusal.empty()) return errorResult(refusal);
  log("reset_sidecar " + std::to_string(list.paths.size()) + ": " + namesList(list.paths, 6));
  std::vector<std::string> failures;
  int32_t deleted = 0;
  {
    protocol::DrivingCommandScope driving;
    deleted = h.resetXMP(list.paths, &failures);
  }
  std::vector<std::string> reset;
  for (const std::string& path : list.paths) {
    const std::string head = fileName(path) + ":";
    bool failed = false;
    for (const std::string& f : failures) failed = failed || f.compare(0, head.size(), head) == 0;
    if (!failed) reset.push_back(path);
  }
  ToolResult result = batchResult("Reset the XMP metadata of", reset,
                                  pm::l10n::tr(std::string("Reset XMP Metadata")), failures);
  result.addText(std::to_string(deleted) + " sidecar file" + (deleted == 1 ? "" : "s") +
                 " deleted; the undo step puts them back byte for byte.");
  return prependText(selectionNoteOf(list), std::move(result));
}

} // namespace pm::mcp
