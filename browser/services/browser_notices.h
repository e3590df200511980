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

namespace detail {
int addObserver(std::function<void(Change)> observer);
int addPathObserver(std::function<void(Change, const std::string&)> observer);
void openPath(const std::string& path);
void noteScrollOffset(double offset);
void setBackingScale(double scale);
bool isShadowedPath(const std::string& path);
void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe);
} // namespace detail

} // namespace pm::browser
