// SPDX-License-Identifier: GPL-3.0-or-later
// The program's version and the settings a build is made with.
//
// Every text here is fixed when the program is built: a release passes its values to CMake with
// -D (PM_SHORT_VERSION, PM_BUILD_NUMBER, PM_UPDATE_SIGNING_KEY, PM_UPDATE_FEED_URL,
// PM_DOWNLOAD_PAGE_URL, PM_FEEDBACK_ENDPOINT_BASE, PM_FEEDBACK_INGEST_KEY, PM_REPORT_BUNDLE_ID,
// PM_PACKAGE_MANAGED). Apart from the version pair they are empty (or off) in a build made without
// them, and the features that need them stay off. All functions are safe on any thread.
#pragma once

#include <string>

namespace pm {

// The version pair as one dotted text, "27.0.5": the short version, then the build number.
const char* buildVersion();

// The program's version as it shows it to users (the welcome window, --version, the log):
// the short version with its build number, "27.0 (5)".
std::string versionText();

// The short version that users, the update feed and reports name ("27.0").
const char* shortVersion();

// The build number within the short version ("5"); the update feed orders builds by it.
const char* buildNumber();

// Makes buildNumber() answer another text for the rest of the process: for test hosts that stand
// for another build of the same program. Call it before any thread starts; the text must live as
// long as the process (a literal).
void setBuildNumber(const char* number);

// The base64 text of the Ed25519 public key update packages are signed with (44 characters), or
// empty. It is not kept whole in the program's data: each call assembles it from pieces.
std::string updatePublicKey();

// The built-in address of the update feed, or empty (updates are then off).
const char* updateFeedUrl();

// The address of the page where users download the program, or empty.
const char* downloadPageUrl();

// The feedback service's address: scheme and host, no path and no trailing "/"; or empty.
const char* feedbackEndpointBase();

// The key the feedback service expects in its requests (32 lower-case hexadecimal digits), or
// empty. Sent only in the request header; never logged.
const char* feedbackIngestKey();

// The bundle identifier reports name the program by, or empty.
const char* reportBundleIdentifier();

// True in a build that the system's package manager installs and updates.
bool packageManaged();

} // namespace pm
