// SPDX-License-Identifier: GPL-3.0-or-later
// Model-change notices, volumes, activation, opening paths and the remembered scroll offset:
// the browser services' side that faces the shell and the controllers. Everything works on the
// services record and does nothing once stopping.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "browser/services/browser_services.h"

namespace pm::xmp {
struct XMPOrientation;
}

namespace pm::browser {

// One Change 25 for any number of cache-kind notices before its task runs.
void queueCacheActivity();
// Posted once by start: hands the remembered selection on, loads the favourites, restores the
// last folder, opens a pending path and enumerates the volumes.
void probeVolumes();
// The attached volumes, compared with the last enumeration (UI thread).
void noteVolumes(const std::set<std::string>& roots);
// A device was plugged or unplugged: one enumeration per half second.
void deviceChanged();
void appActivationChanged(bool activated);
// Opens a dropped folder, or a dropped file's folder with the file selected.
void openDroppedPath(const std::string& path);
bool isKnownLook(const std::string& lookId);
// Runs the function on the utility queue (nothing once stopping).
void postUtility(std::function<void()> work);
// The EXIF orientation (1 to 8) of a sidecar orientation.
int exifOrientationOf(const pm::xmp::XMPOrientation& orientation);
void logModel(const std::string& text);
// The cache's orientation write hook: writes (or with none, clears) the photo's sidecar
// orientation; false with the reason in error.
bool writeSidecarOrientation(const std::string& path, std::optional<int> orientation, std::string* error);
// Saves a scroll offset waiting to be saved.
void flushScrollOffset();

// The EXIF orientation (1 to 8) the folder model knows for a photo, through the table of
// exifOrientationOf; 1 for a null path. The develop core's orientation provider. Any thread.
int orientationNumberOfPath(const char* path);

// The available secondary volumes a photographer may plug in or mount (cards, disks, network
// shares, optical media), as normalised mount points of the installed volume source. Any
// thread; the services run it on the utility queue.
std::set<std::string> attachedVolumeRoots();

// Follows the installed volume source's mount table on a thread of its own; every change it
// sees is posted to the UI thread as deviceChanged, so the folder model hears of volumes only
// through an enumeration. start begins it, stop ends it (joined: no report after it returns).
void startMountWatching();
void stopMountWatching();

namespace detail {
int addObserver(std::function<void(Change)> observer);
int addPathObserver(std::function<void(Change, const std::string&)> observer);
void openPath(const std::string& path);
void noteScrollOffset(double offset);
void setBackingScale(double scale);
bool isShadowedPath(const std::string& path);
void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe);

// Replaces the listener list with an empty one: no listener is called afterwards (stop).
void clearListeners();
// The scale of the main window's pixels to points; 1 before the window exists.
double mainWindowScale();

// Where the notices hand work to the UI thread: pm::runOnUiThread and pm::runOnUiThreadAfter
// unless replaced (tests give a queue and a timer of their own). Empty functions restore them.
using UiPost = std::function<void(std::function<void()>)>;
using UiPostAfter = std::function<void(double seconds, std::function<void()>)>;
void setUiPosters(UiPost post, UiPostAfter postAfter);
// Hand work to the UI thread through those posters.
void postToUi(std::function<void()> work);
void postToUiAfter(double seconds, std::function<void()> work);

// Opens a path now: its folder (added to the favourites when it is not one) and, for a file,
// the file selected once a listing shows it. UI thread.
void openNow(const std::string& path);
// Queues one volume enumeration on the utility queue; its result reaches noteVolumes on the UI
// thread.
void postVolumeEnumeration();
} // namespace detail

} // namespace pm::browser
