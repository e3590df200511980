// SPDX-License-Identifier: GPL-3.0-or-later
// The lens part of a develop: the lens database found beside the program (loaded once per
// process), the lens facts of a photo read through both metadata readers and kept per path, and
// the lens-correction record of a develop from its lens settings.
//
// Every function may be called from any thread. The lens-facts cache has its own mutex, never held
// while a file is read; the database loads once under its own lock, so concurrent first callers
// wait for that one load.
#pragma once

#include "develop/lens_correction.h"
#include "develop/render_args.h"
#include "foundation/imageio/image_metadata_record.h"
#include "raw/lens_matching.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::develop {

// The lens part of a develop as the renderer hands it over.
struct JWLensSettings {
  bool lensOn = false;                // lens corrections wanted
  std::string lensName;               // the develop's chosen lens; empty for none or the automatic choice
  bool lensAuto = false;              // pick the lens from the photo's EXIF when none is named
  float distortionScale = 1;          // 1 = full strength
  float vignettingScale = 1;          // 1 = full strength
  float chromaticAberrationScale = 1; // 1 = full strength
};

// The lens settings of a develop's render arguments: the switches and the lens name, and the
// slots 16 LensProfileDistortionScale, 17 LensProfileVignettingScale and 18
// LensProfileChromaticAberrationScale divided by 100 (1 where the arguments hold no slots).
JWLensSettings JWLensSettingsFromArgs(const JWRawDevelopArgs& args);

// The correction that corrects nothing: no distortion, TCA or vignetting, every amount 1.
JWLensCorrection JWNeutralLensCorrection();

// The photo's lens facts, from the cache or read now and cached (also when unreadable, as the
// empty record). An empty path answers the empty record without touching the cache.
JWLensExifRecord JWLensExif(const std::string& path);

// Loads the lens database the first time (once per process) and answers whether one was found.
bool JWLensDatabaseReady();

// The lens correction of the photo under the lens settings. The out texts (when given) are emptied
// first, then receive the lens name used and the database's description of the photo and that lens.
JWLensCorrection JWLensProfileFor(const std::string& path, const JWLensSettings& settings,
                                  std::string* lensNameOut = nullptr, std::string* descriptionOut = nullptr);

// Most entries the lens-facts cache holds before it is emptied wholesale.
inline constexpr size_t kJWLensExifCacheLimit = 20000;

// The lensfun file names the database takes: "lensfun-" then anything (compared exactly).
bool JWIsLensDatabaseFileName(std::string_view fileName);

// ---- Seams (tests) -------------------------------------------------------------------------------

// Where the lens files and metadata come from. An empty member uses the real one: the folder of a
// resource name is pm::folders::resources(name); the readers are vxlib::imageio::readProperties and
// pm::model::readImageMetadata.
struct LensOfDevelopServices {
  std::function<std::string(std::string_view name)> resourceFolder;
  std::function<bool(const std::string& path, pm::model::ImageMetadataRecord& record, std::string* error)>
      readProperties;
  std::function<std::optional<pm::model::ImageMetadataRecord>(const std::string& path)> readImageMetadata;
};
// Replaces the services. Install before the first use on other threads.
void setLensOfDevelopServices(LensOfDevelopServices services);

// The "xml" files (extension compared ignoring ASCII case) of the resource folder of that name,
// sorted by bytes; empty when the folder does not exist.
std::vector<std::string> JWLensResourceXmlFiles(std::string_view folderName);

// Tests only, with no other thread in this part: the database counts as not tried, the cache is
// emptied and the unreadable-metadata line may be written again.
void JWLensOfDevelopResetForTest();
// Tests only: entries in the lens-facts cache.
size_t JWLensExifCacheSizeForTest();

} // namespace pm::develop
