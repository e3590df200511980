// SPDX-License-Identifier: GPL-3.0-or-later
// The Folders pane (where the program goes next and where it keeps its data) and the Search pane
// (the index, its on-device analysis, their progress and the downloadable models).
#include "browser/controllers/search_service.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "model/folder_manager.h"
#include "win/native/ui_theme.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/settings/settings_window.h"

#include <sys/stat.h>

namespace pm::settings::detail {
namespace {

using pm::ui::Form;

// Shows the remembered folders, the data locations and the state of the search index. The search
// pane draws from a snapshot in PaneState, which readSearchStatus() refreshes at most about once a
// second, so frequent redraws stay cheap. Actions that must show their effect at once set
// searchReadAt to 0 before calling redraw(). The last folder works differently: reloadLastFolder()
// has to run first, and drawFolders() shows what it found.
bool searchAvailable(std::string* reason) {
  return pm::search::service::unavailableReason(reason);
}

// Refreshes the counts and model states that drawSearch() shows. The tests may be costly to repeat
// on every redraw, so a recent snapshot is reused.
void readSearchStatus() {
  PaneState& s = paneState();
  const uint64_t now = tickMs();
  // After a read at 5000 ms, a redraw at 5600 returns here and one at 5900 reads again. A stamp of
  // 0 skips the wait.
  if (s.searchReadAt != 0 && now - s.searchReadAt < 900) return;
  s.searchReadAt = now;
  // Reset first, so that the counts fall to their defaults, not to old numbers, when search is
  // unavailable or the indexer has no status.
  s.searchCounts = {};
  if (searchAvailable(nullptr))
    if (const std::optional<pm::search::SearchIndexerStatus> status = pm::search::service::indexerStatus())
      s.searchCounts = *status;
  // The reasons are emptied before the tests so that text from an earlier read cannot remain
  // beside a state that has changed.
  s.ocrReason.clear();
  s.facesReason.clear();
  s.similarReason.clear();
  s.labelsReason.clear();
  // Despite the function's name, its result is used as "ready", and the string supplies the
  // explanation shown when it is false. The faces and labels tests below are read the same way.
  s.ocrReady = pm::search::vision::ocrUnavailableReason(&s.ocrReason);
  s.facesReady = pm::search::vision::peopleUnavailableReason(&s.facesReason);
  s.similarReady = pm::search::vision::similarReady(&s.similarReason);
  s.labelsReady = pm::search::vision::labelsUnavailableReason(&s.labelsReason);
}

// Guards the calls that wake or rebuild the index: search must be available and an indexer must be
// reporting a status. The preference is saved whether or not this holds.
bool indexerExists() {
  return searchAvailable(nullptr) && pm::search::service::indexerStatus().has_value();
}

// A row reading "ready" or "off"; the reason is shown only when it is off.
void readiness(Form& form, const char* label, bool ready, const std::string& reason) {
  form.valueRow(tr(label), ready ? "" : reason, ready ? tr("ready") : tr("off"), false);
}

// The outcome passed in is ignored. Clearing the stamp makes the next draw test the models again,
// which gives the true state whether the offer succeeded or not.
void refreshAfterOffer(bool) {
  paneState().searchReadAt = 0;
  redraw();
}

} // namespace

// Rereads the stored folder and tests once whether it exists. drawFolders() uses the result
// without touching the disk, so the "missing" mark is as old as the last call here.
void reloadLastFolder() {
  PaneState& s = paneState();
  s.lastFolder.clear();
  vxjson::JsonValue value;
  if (pm::SettingsFile::get(pm::model::kLastDirectoryKey, &value)) {
    // The setting comes in two shapes: a plain string, which is converted to a path, or an object
    // whose "path" member is used as it stands. With anything else the folder stays empty and the
    // pane says "none".
    if (value.kind == vxjson::JsonValue::Kind::String) {
      s.lastFolder = pm::model::pathFromStoredFolder(value.string);
    } else if (value.kind == vxjson::JsonValue::Kind::Object) {
      const vxjson::JsonValue* path = value.find("path");
      if (path && path->kind == vxjson::JsonValue::Kind::String) s.lastFolder = path->string;
    }
  }
  struct stat st;
  // stat() follows symbolic links, so a link whose target is gone counts as missing.
  s.lastFolderExists = !s.lastFolder.empty() && stat(s.lastFolder.c_str(), &st) == 0;
}

void drawFolders(Form& form) {
  PaneState& s = paneState();
  form.section(tr("Remembered locations"));
  if (!s.lastFolder.empty())
    form.infoRow(s.lastFolderExists ? "folder" : "questionmark.folder",
                 s.lastFolderExists ? secondary() : warning(), tr("Last folder opened"), s.lastFolder,
                 s.lastFolderExists ? "" : tr("missing"));
  else
    form.valueRow(tr("Last folder opened"), "", tr("none"), false);
  // Stays empty when the browser is not running or has no folder manager; the pane then shows the
  // same note as for an empty sidebar.
  std::vector<pm::model::Favorite> favorites;
  if (pm::browser::isRunning())
    if (pm::model::FolderManagerBase* model = pm::browser::browserModel().folderManager)
      favorites = model->favorites();
  if (!favorites.empty()) {
    for (const pm::model::Favorite& f : favorites) {
      // An unreachable volume is tested before a missing folder, in the icon as in the text. A
      // favourite on an unplugged disk therefore reads "Disk not connected" even if it is also
      // marked missing.
      const bool ok = f.volumeReachable && !f.missing;
      form.infoRow(!f.volumeReachable ? "externaldrive.badge.xmark"
                   : f.missing        ? "questionmark.folder"
                                      : "folder",
                   ok ? secondary() : warning(), f.displayName(), f.path,
                   ok                   ? ""
                   : !f.volumeReachable ? tr("Disk not connected")
                                        : tr("missing"));
    }
  } else {
    form.note(tr("No favourites in the sidebar yet."), secondary());
  }
  form.section(tr("Data"));
  form.valueRow(tr("Application data"), "", pm::folders::roamingDataRoot(), true);
  form.valueRow(tr("Search index"), "", pm::folders::localDataRoot(), true);
  form.valueRow(tr("Thumbnails"), "", pm::folders::cache(), true);
  form.valueRow(tr("Decoded RAW files"), "", pm::folders::rawDecodeCache(), true);
  form.note(
      tr("Every folder above opens by path: the list is here to say where Plovermark will go at the next "
         "launch. Settings, presets and the catalog live in the application data folder; the search index, "
         "the thumbnails and the decoded RAW files can always be rebuilt."),
      secondary());
}

// Refreshes the snapshot first, then draws three groups: the index, the analysis of photo content,
// and two features shown as fixed off. Availability itself is asked on each draw, so the controls
// react to it without waiting for the next snapshot.
void drawSearch(Form& form) {
  readSearchStatus();
  PaneState& s = paneState();
  std::string reason;
  const bool avail = searchAvailable(&reason);
  const bool indexing = pm::prefs::boolForKey("KQSearchIndexingEnabled", true);
  const bool vision = pm::prefs::boolForKey("KQSearchVisionEnabled", true);
  // Zero when search is unavailable, which hides both progress lines. The total only decides
  // whether they appear; the denominators they show come from the separate available count.
  const int32_t rows = avail ? s.searchCounts.total : 0;

  form.section("");
  form.toggle(tr("Index photos in the background"), avail ? "" : reason, indexing, avail, [](bool on) {
    pm::prefs::setBool("KQSearchIndexingEnabled", on);
    // The preference is stored before the indexer is woken, so it can find the new value when it
    // runs.
    if (indexerExists()) pm::search::kick();
    redraw();
  });
  if (rows > 0)
    form.note(pm::l10n::format("%d of %d photos indexed.", int(s.searchCounts.metadataDone),
                               int(s.searchCounts.available)),
              secondary());
  form.buttons({{tr("Rebuild Index"), avail,
                 [] {
                   if (indexerExists()) pm::search::rebuildIndex();
                   pm::log::write("app", "settings: Rebuild Index");
                   // Without this the redraw could reuse counts up to 900 ms old, taken before the
                   // rebuild.
                   paneState().searchReadAt = 0;
                   redraw();
                 },
                 false}});
  form.note(
      tr("The index is what makes the search field above the grid answer instantly: file names, capture "
         "date, camera and lens, rating, color label and XMP keywords, read once per photo and kept up to "
         "date as files change. It is built from your favourites and the folders you open — nothing else on "
         "your disks is walked — and it pauses whenever you are working and whenever the thumbnail cache is "
         "busy. Rebuilding throws the whole thing away and reads every favourite and the open folder again; "
         "nothing of yours is lost, only the reading has to be done a second time."),
      secondary());

  form.section("");
  // Analysis depends on indexing, so turning indexing off disables this toggle. Its stored value
  // is not changed and applies again when indexing returns.
  form.toggle(tr("Analyze photo content on device (Tesseract OCR, faces)"), "", vision, avail && indexing,
              [](bool on) {
                pm::prefs::setBool("KQSearchVisionEnabled", on);
                if (indexerExists()) pm::search::kick();
                redraw();
              });
  if (rows > 0)
    form.note(pm::l10n::format("%d of %d photos analyzed.", int(s.searchCounts.visionDone),
                               int(s.searchCounts.available)),
              secondary());
  readiness(form, "Text in photos", s.ocrReady, s.ocrReason);
  readiness(form, "Faces (“with people”)", s.facesReady, s.facesReason);
  // The download button appears only while the model is not ready and can be offered. Once the
  // offer ends, refreshAfterOffer() has the state read again, and a ready model makes the button
  // disappear.
  if (!s.facesReady && pm::search::vision::facesOfferable(nullptr))
    form.buttons({{tr("Download the Face Model…"), avail,
                   [] { pm::search::vision::offerFacesModel(refreshAfterOffer); }, false}});
  readiness(form, "Find Similar", s.similarReady, s.similarReason);
  // Same pattern as for the face model. The content labels further down have no button of their
  // own, as they use the same fingerprint.
  if (!s.similarReady && pm::search::vision::similarOfferable(nullptr))
    form.buttons({{tr("Download the Similarity Model…"), avail,
                   [] { pm::search::vision::whenSimilarModelReady(refreshAfterOffer); }, false}});
  form.note(tr("Find Similar compares a fingerprint of each photo, computed on this computer by a model "
               "that is kept on this computer."),
            secondary());
  readiness(form, "Content labels", s.labelsReady, s.labelsReason);
  form.note(tr("The same fingerprint also labels each photo by what it shows, so you can search for “dog” or "
               "“beach”."),
            secondary());
  form.buttons({{tr("Rebuild AI Index"), avail && indexing,
                 [] {
                   // Rebuilds the photo analysis alone, whereas the earlier button calls
                   // rebuildIndex().
                   if (indexerExists()) pm::search::rebuildVisionIndex();
                   pm::log::write("app", "settings: Rebuild AI Index");
                   paneState().searchReadAt = 0;
                   redraw();
                 },
                 false}});
  form.note(
      tr("This is the part that looks at the pictures, on this computer and nowhere else — no network, no "
         "account, nothing leaves the machine. Tesseract reads the text written inside a photo, in the "
         "languages installed for it, and a small model finds whether there are faces, for “with people”. "
         "It works on the thumbnails the app has already made — it never opens your originals — and it is "
         "the last thing in the queue: metadata first, and it stops whenever you are working. Rebuilding the "
         "AI index throws away only this analysis; names, dates and ratings stay where they are."),
      secondary());

  form.section("");
  // This toggle and the next are disabled, fixed at off and without a callback; their text gives
  // the reason.
  form.toggle(
      tr("Recognize people (on this computer only)"),
      tr("People are not recognized by name in Plovermark for Linux: the face-recognition model has no "
         "redistributable license. Searching “with people” finds the photos with faces."),
      false, false, {});
  form.toggle(tr("Interpret searches with Apple Intelligence"),
              tr("Apple Intelligence is not on Linux: searches are read by the search grammar only."), false,
              false, {});
}

} // namespace pm::settings::detail
