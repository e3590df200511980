// SPDX-License-Identifier: GPL-3.0-or-later
// Lens matching and lens-correction profiles: which database lens fits a photo's camera and
// lens, the camera's crop factor, and the coefficients a lens gives at a focal length and
// f-number.
//
// The questions (JWLensDBCameraCropFactor, JWLensDBAutoMatchLens, JWLensDBProfile) take the
// database mutex for their whole run and load the database first when needed; they scan the
// lists afresh each time (no index, nothing cached). JWLensDBDisplayText, JWLensDBLensName and
// the name functions touch no shared state. Results are copies.
#pragma once

#include "raw/lens_database.h"

#include <string>
#include <string_view>
#include <vector>

// The camera and lens facts of one photo that matching reads.
struct JWLensExifRecord {
  std::string cameraMake;
  std::string cameraModel;
  std::string lensMake;
  std::string lensModel;
  float focalLength = 0; // mm; 0 when the photo does not state it
  float fNumber = 0;     // 0 when the photo does not state it
  bool isRaw = false;    // a camera RAW file (matching does not read it)
};

// A photo's lens-correction profile. Default-constructed it is neutral: nothing to correct,
// identity TCA and radiusScale 1.
struct JWLensProfile {
  bool hasDistortion = false;
  JWLensDistortionModel distortionModel = JWLensDistortionModel::poly3;
  float distortion[3] = {0, 0, 0};
  float distortionAmount = 0;
  bool hasTca = false;
  float tcaRed[3] = {1, 0, 0};  // vr, cr, br
  float tcaBlue[3] = {1, 0, 0}; // vb, cb, bb
  float tcaAmount = 0;
  bool hasVignetting = false;
  float vignetting[3] = {0, 0, 0}; // k1, k2, k3
  float vignettingAmount = 0;
  float radiusScale = 1; // the lens profile's crop factor divided by the camera's
};

// The crop factor of the photo's camera in the database; 0 when the camera is not found.
float JWLensDBCameraCropFactor(const JWLensExifRecord& exif);

// The name of the best-fitting lens profile for the photo, or "".
std::string JWLensDBAutoMatchLens(const JWLensExifRecord& exif);

// The profile of the named lens at the focal length and f-number (0: not stated). Amounts are
// clamped below at 0 (NaN gives 0); a lens that is not found gives the neutral profile with them.
JWLensProfile JWLensDBProfile(const std::string& lensName, float focalLength, float fNumber,
                              float cameraCropFactor, float distortionAmount, float vignettingAmount,
                              float tcaAmount);

// "camera · lens" for the user (either part alone when the other is empty).
std::string JWLensDBDisplayText(const JWLensExifRecord& exif, const std::string& lensName);

// ---- Under the database mutex (callers hold it) ----------------------------------------------

// The camera of the photo: an exact model match, else the best fuzzy match of at least 0.75.
// Null when none.
const JWLensDBCamera* JWLensDBFindCamera(const JWLensDatabase& database, const JWLensExifRecord& exif);

// The lens whose name (JWLensDBLensName) equals name, ignoring ASCII case. Null when none.
const JWLensDBLens* JWLensDBFindLens(const JWLensDatabase& database, std::string_view name);

// ---- Name functions (no shared state) ----------------------------------------------------------

// The name of a lens entry: maker and model joined, or the model alone when it begins with
// the maker.
std::string JWLensDBLensName(const JWLensDBLens& lens, std::string_view model);

// Lower-case letter runs and number runs ("50mm" gives 50, mm; "2.80" gives 2.8).
std::vector<std::string> JWLensTokenize(std::string_view text);

// Whether a token is a number (a digit, and digits and "." only).
bool JWLensIsNumericToken(std::string_view token);

// 0..1: how well the candidate's tokens cover the query's (numbers weigh double).
float JWLensNameSimilarity(std::string_view candidate, std::string_view query);

// The f-number after the first "f" token ("f/2.8", "F2.8"); 0 when none.
float JWLensApertureFromName(std::string_view text);

// "fixed lens", alone or followed by "," or a space (any case, trimmed).
bool JWLensIsFixedLens(std::string_view text);

// The brand word that begins text (one of the independent lens makers, or the first word of
// one of makers); "" when none.
std::string JWLensBrand(std::string_view text, const std::vector<std::string>& makers);
