// SPDX-License-Identifier: GPL-3.0-or-later
// The browser services as the controllers use them: the model-change observers, the remembered
// scroll offsets, the offline shadow test, the undo of created files, the edited probe and the
// space-map rescans. The base object is the stand-in: a call logs "stand-in: " and its name
// (category "app", once per name) and answers nothing; the browser services install their own object once, at
// start-up, before the controllers start. Installed objects live for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {
class ImageFile;
}

namespace pm::browser {

// A model change: 0 to 16 are the folder model's change bits (bit 2^n gives n), 17 the
// remembered selection, 18 to 22 the thumbnail cache's events, 23 a rating, 24 a colour label,
// 25 the cache activity summary, 26 the browser undo.
using Change = int32_t;
using ChangeObserver = std::function<void(Change)>;
using ChangePathObserver = std::function<void(Change, const std::string& path)>;

class BrowserServicesBase {
public:
  virtual ~BrowserServicesBase() = default;
  // Registers a listener of every change except the cache events (18 to 22); UI thread.
  virtual void addObserver(ChangeObserver observer);
  // Registers a listener of every change, cache events included; answers its id.
  virtual uint64_t addPathObserver(ChangePathObserver observer);
  // Remembers the grid's scroll offset for the open folder.
  virtual void noteScrollOffset(double offset);
  // The offset held for the folder just opened, handed out once.
  virtual std::optional<double> takeRestoredScrollOffset();
  virtual bool isShadowedPath(const std::string& path);
  // One undo step whose undo moves the created files to the wastebasket.
  virtual void recordCreation(const std::vector<std::string>& paths, const std::string& title);
  virtual void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe);
  // Queues the folder to be weighed again by the space-map indexer.
  virtual void scheduleSpaceMapRescan(const std::string& folder);
  // The browser undo: takes the newest step off the undo (redo) list and puts it back; true on
  // success. The stand-in has no steps and answers false.
  virtual bool undo();
  virtual bool redo();
  // One undo step titled title whose undo moves the created files to the Trash.
  virtual void noteCreatedFiles(const std::vector<std::string>& paths, const std::string& title);
  // A file went to the Trash, which is kept out of undo: the next undo says why it does not bring
  // the file back.
  virtual void noteTrashed(const std::string& path);
  // The files of a folder changed: the folder's sizes are weighed again.
  virtual void noteFolderEdited(const std::string& folder);
};

// The installed object, else the stand-in.
BrowserServicesBase& browserServices();
// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void installBrowserServices(BrowserServicesBase* services);

void addObserver(ChangeObserver observer);
uint64_t addPathObserver(ChangePathObserver observer);
void noteScrollOffset(double offset);
std::optional<double> takeRestoredScrollOffset();
bool isShadowedPath(const std::string& path);
void recordCreation(const std::vector<std::string>& paths, const std::string& title);
void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe);
bool undo();
bool redo();
void noteCreatedFiles(const std::vector<std::string>& paths, const std::string& title);
void noteTrashed(const std::string& path);
void noteFolderEdited(const std::string& folder);

} // namespace pm::browser

namespace pm::browser::inspector::spacemap {
void scheduleRescan(const std::string& folder);
}
