// SPDX-License-Identifier: GPL-3.0-or-later
// The lens database: cameras and lenses of the lens-database XML files with their calibration
// points for distortion, lateral chromatic aberration (TCA) and vignetting.
//
// One process-wide database (JWLensDBShared), filled lazily by the first question after its file
// list was set, guarded by its one mutex. JWLensDBSetFolder and JWLensDBSetFiles take the mutex
// themselves; the questions of lens_matching.h hold it for their whole run and call
// JWLensDBLoadIfNeeded under it. The files are only ever read.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class JWLensDistortionModel : int32_t {
  poly3 = 0,
  poly5 = 1,
  ptlens = 2,
};

// One distortion calibration: ptlens a, b, c; poly5 k1, k2, 0; poly3 k1, 0, 0.
struct JWLensDistortionPoint {
  JWLensDistortionModel model = JWLensDistortionModel::poly3;
  float focal = 0; // mm
  float coefficients[3] = {0, 0, 0};
};

struct JWLensTcaPoint {
  float focal = 0;
  float vr = 1, cr = 0, br = 0;
  float vb = 1, cb = 0, bb = 0;
};

struct JWLensVignettingPoint {
  float focal = 0;
  float aperture = 0; // f-number
  float distance = 1000;
  float k1 = 0, k2 = 0, k3 = 0;
};

struct JWLensDBCamera {
  std::string maker;
  std::string model;   // first model element not marked lang="en"
  std::string modelEn; // first model element marked lang="en"
  std::string mount;   // last non-empty mount
  float cropFactor = 0;
};

struct JWLensDBLens {
  std::string maker;
  std::string model;
  std::string modelEn;
  std::vector<std::string> mounts; // every non-empty mount, in order
  float cropFactor = 0;
  std::vector<JWLensDistortionPoint> distortion; // file order
  std::vector<JWLensTcaPoint> tca;
  std::vector<JWLensVignettingPoint> vignetting;
};

struct JWLensDatabase {
  std::vector<JWLensDBLens> lenses; // files in list order, elements in document order
  std::vector<JWLensDBCamera> cameras;
  bool loaded = false;        // the last load produced at least one lens
  bool loadAttempted = false; // a load ran since the last clearing
  std::string folder;         // only compared and stored
  std::vector<std::string> files;
  std::mutex mutex;
};

// Largest database file read; a bigger one is skipped (the real files are well under 1 MiB).
constexpr uint64_t kJWLensDBMaxFileBytes = 64ull * 1024 * 1024;

// The one process-wide database.
JWLensDatabase& JWLensDBShared();

// Stores a different folder and clears the database (the file list stays); an equal one changes
// nothing.
void JWLensDBSetFolder(const std::string& folder);

// Stores a different file list and clears the database (the folder stays); an equal list
// changes nothing, so the next question does not reload.
void JWLensDBSetFiles(const std::vector<std::string>& files);

// Loads the shared database's files when it was cleared since the last load. The caller holds
// JWLensDBShared().mutex. A load that finds no lens is not repeated until a setter changes
// something.
void JWLensDBLoadIfNeeded();
// The same for a given database, whose mutex the caller holds.
void JWLensDBLoadIfNeeded(JWLensDatabase& database);

// Appends the cameras and lenses of one file's text to the database's lists (the caller holds
// its mutex or owns it alone).
void JWLensDBParse(std::string_view document, JWLensDatabase& database);
