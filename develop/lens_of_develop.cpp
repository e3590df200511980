// SPDX-License-Identifier: GPL-3.0-or-later
// The lens part of a develop: database loading, the per-path lens facts and the develop's lens
// correction.
#include "develop/lens_of_develop.h"

#include "foundation/folders.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/log.h"
#include "raw/image_metadata_reader.h"
#include "raw/lens_database.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace pm::develop {

namespace lens_of_develop_detail {

using pm::model::ImageMetadataRecord;

// Function-local statics are built at first use and thread-safely, so nothing here depends on the
// initialisation order of other globals.
std::mutex& servicesMutex() {
  static std::mutex m;
  return m;
}
// Hands out a bare reference: hold servicesMutex for as long as it is used.
LensOfDevelopServices& servicesStore() {
  static LensOfDevelopServices s;
  return s;
}
// Returns a copy, so the callbacks run after the lock is released. A callback may therefore call
// setLensOfDevelopServices without deadlocking.
LensOfDevelopServices services() {
  std::lock_guard lock(servicesMutex());
  return servicesStore();
}

std::string resourceFolder(std::string_view name) {
  const LensOfDevelopServices s = services();
  return s.resourceFolder ? s.resourceFolder(name) : pm::folders::resources(name);
}

// The database state: decided by the first JWLensDatabaseReady, kept for the process. The load runs
// under a one-time initialisation (replaced only by the tests' reset), so no lock of ours is held
// while the database's own mutex is taken.
struct DatabaseState {
  // A once_flag can be neither reset nor assigned; keeping it behind a pointer lets the tests'
  // reset put a fresh one in its place.
  std::unique_ptr<std::once_flag> once = std::make_unique<std::once_flag>();
  std::atomic<bool> ready{false};
};
DatabaseState& databaseState() {
  static DatabaseState s;
  return s;
}

// The lens-facts cache, keyed by the path exactly as passed.
struct ExifCache {
  std::mutex mutex;
  std::map<std::string, JWLensExifRecord> entries;
};
ExifCache& exifCache() {
  static ExifCache c;
  return c;
}

// Set by the first file whose metadata neither reader could use, so that a folder full of such
// files writes one log line, not one for each.
std::atomic<bool>& unreadableLogged() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Folds ASCII capitals by hand, independent of the locale: "A.XML" passes.
bool endsWithXml(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  static constexpr char kExt[] = ".xml";
  for (size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

std::string lastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives an empty string for a path without a slash and also for a file directly under the root.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The folder part is cut off first, so a dot in a folder name is not taken for an extension:
// "/a.b/IMG" gives an empty string, "/a.b/IMG.CR2" gives "cr2".
std::string lowerExtension(const std::string& path) {
  const std::string name = lastComponent(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// Loads the database; run once.
bool loadDatabase() {
  static constexpr std::string_view kCandidates[] = {"LensDB", "Resources/LensDB", "ZovoVir/LensDB"};
  std::vector<std::string> listed;
  // The first folder that holds any XML file ends the search; file names are filtered only
  // afterwards, on that one list.
  for (std::string_view candidate : kCandidates) {
    listed = JWLensResourceXmlFiles(candidate);
    if (!listed.empty()) break;
  }
  if (listed.empty()) listed = JWLensResourceXmlFiles("");
  std::vector<std::string> kept;
  for (std::string& file : listed)
    if (JWIsLensDatabaseFileName(lastComponent(file))) kept.push_back(std::move(file));
  if (kept.empty()) {
    pm::log::write("cameraraw", "[JWLensExif] nessun lensfun-*.xml accanto all'eseguibile: le correzioni "
                                "obiettivo restano spente (v. LensDB/README-lensfun.md)");
    return false;
  }
  // The kept files come from a single folder listing, so the folder of the first is the folder of
  // them all.
  JWLensDBSetFolder(folderOf(kept.front()));
  JWLensDBSetFiles(kept);
  return true;
}

// The first non-empty text of a usable reader, properties first.
std::string pickText(bool propsUsable, const std::string& props, bool metaUsable, const std::string& meta) {
  if (propsUsable && !props.empty()) return props;
  // The metadata's text is returned even when empty, so callers test the result for emptiness, as
  // readRecord does for the lens model.
  if (metaUsable) return meta;
  return {};
}

// The number of a usable reader: the properties' when present and above 0, else the metadata's;
// nothing when neither has one.
std::optional<float> pickNumber(bool propsUsable, const std::optional<double>& props, bool metaUsable,
                                const std::optional<double>& meta) {
  // A zero or negative number counts as missing here, while the metadata's number is taken as it
  // stands. Properties with focal length 0 and metadata with 50 give 50.
  if (propsUsable && props && *props > 0) return float(*props);
  if (metaUsable && meta) return float(*meta);
  return std::nullopt;
}

// Both readers run for each path, and the fields are then picked one by one, so a record can mix
// values from the two.
JWLensExifRecord readRecord(const std::string& path) {
  const LensOfDevelopServices s = services();
  ImageMetadataRecord props;
  std::string error;
  const bool propsOk = s.readProperties ? s.readProperties(path, props, &error)
                                        : vxlib::imageio::readProperties(path, props, &error);
  const bool propsUsable = propsOk && props.imageCount >= 1;
  const std::optional<ImageMetadataRecord> meta =
      s.readImageMetadata ? s.readImageMetadata(path) : pm::model::readImageMetadata(path);
  const bool metaUsable = meta.has_value();
  static const ImageMetadataRecord kNone;
  const ImageMetadataRecord& m = metaUsable ? *meta : kNone;

  JWLensExifRecord record;
  if (!propsUsable && !metaUsable) {
    // exchange returns the previous value, so of several threads arriving together exactly one
    // writes the message.
    if (!unreadableLogged().exchange(true))
      pm::log::writef(
          "cameraraw",
          "[JWLensExif] EXIF of the lens not readable for %s (%s): no automatic lens profile for it",
          lastComponent(path).c_str(), error.c_str());
    // JWLensExif caches this empty record like any other, so an unreadable file is not read again
    // on the next request.
    return record;
  }
  record.cameraMake = pickText(propsUsable, props.tiff.make, metaUsable, m.tiff.make);
  record.cameraModel = pickText(propsUsable, props.tiff.model, metaUsable, m.tiff.model);
  record.lensModel = pickText(propsUsable, props.exif.lensModel, metaUsable, m.exif.lensModel);
  // The auxiliary block is a second source for the lens name, consulted when the main EXIF block
  // of both readers gave none.
  if (record.lensModel.empty())
    record.lensModel = pickText(propsUsable, props.exifAux.lensModel, metaUsable, m.exifAux.lensModel);
  record.lensMake = pickText(propsUsable, props.exif.lensMake, metaUsable, m.exif.lensMake);
  record.focalLength =
      pickNumber(propsUsable, props.exif.focalLength, metaUsable, m.exif.focalLength).value_or(0);
  record.fNumber = pickNumber(propsUsable, props.exif.fNumber, metaUsable, m.exif.fNumber).value_or(0);
  // The negated form also sends a NaN to the aperture value.
  if (!(record.fNumber > 0)) {
    // An APEX aperture value Av is the f-number 2^(Av/2); without one the f-number stays 0.
    const std::optional<float> av =
        pickNumber(propsUsable, props.exif.apertureValue, metaUsable, m.exif.apertureValue);
    // An aperture value of 4 gives f/4, and 5 gives about f/5.66.
    record.fNumber = av ? std::exp2(*av / 2) : 0.f;
  }
  // Usable properties decide the type even when theirs is empty; the file extension then settles
  // the question below.
  const std::string& type = propsUsable ? props.typeIdentifier : m.typeIdentifier;
  if (type == "public.divaza-duz-image" || type == "com.adobe.raw-image") {
    record.isRaw = true;
  } else if (type.empty() || type == "public.tiff" || type == "public.jpeg") {
    // Many raw formats are built on TIFF and can be reported as such, so for these types the
    // lower-cased extension decides. The set is built once and only read afterwards. Other types
    // keep the record's default.
    static const std::set<std::string> kRaw = pm::model::allRawExtensions();
    record.isRaw = kRaw.count(lowerExtension(path)) > 0;
  }
  return record;
}

} // namespace lens_of_develop_detail

JWLensSettings JWLensSettingsFromArgs(const JWRawDevelopArgs& args) {
  JWLensSettings s;
  s.lensOn = args.lensOn != 0;
  s.lensName = args.lensName;
  s.lensAuto = args.lensAuto != 0;
  // Slots hold percentages: 50 becomes 0.5. An argument list too short to hold the slot means full
  // strength, 1.
  auto scale = [&](size_t slot) { return slot < args.slots.size() ? args.slots[slot] / 100.f : 1.f; };
  s.distortionScale = scale(16);
  s.vignettingScale = scale(17);
  s.chromaticAberrationScale = scale(18);
  return s;
}

// Amounts of 1 do not activate distortion, colour or vignetting by themselves, since
// JWLensCorrectionActive also asks for the flag of each part.
JWLensCorrection JWNeutralLensCorrection() {
  JWLensCorrection neutral;
  neutral.distortionAmount = 1;
  neutral.tcaAmount = 1;
  neutral.vignettingAmount = 1;
  return neutral;
}

// Checks the prefix alone, with case; the XML ending was already tested when the folder was
// listed.
bool JWIsLensDatabaseFileName(std::string_view fileName) {
  return fileName.starts_with("lensfun-");
}

// Calls that have already taken their copy finish with the old services. The database state and
// the cached lens facts are not touched, so a new resource folder has no effect once the database
// has been decided.
void setLensOfDevelopServices(LensOfDevelopServices services) {
  namespace d = lens_of_develop_detail;
  std::lock_guard lock(d::servicesMutex());
  d::servicesStore() = std::move(services);
}

std::vector<std::string> JWLensResourceXmlFiles(std::string_view folderName) {
  namespace d = lens_of_develop_detail;
  std::string folder = d::resourceFolder(folderName);
  std::vector<std::string> files;
  if (folder.empty()) return files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!d::endsWithXml(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while a folder whose name
    // ends in .xml is left out.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
  }
  closedir(dir);
  // readdir promises no order; sorting keeps the list, and the file loadDatabase takes the folder
  // from, the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

bool JWLensDatabaseReady() {
  namespace d = lens_of_develop_detail;
  d::DatabaseState& state = d::databaseState();
  // Threads that arrive during the load wait for it and then read the same answer. A false result
  // is kept too, so files added later are not noticed; an exception would leave the flag unset and
  // the next call would try again.
  std::call_once(*state.once, [&] { state.ready.store(d::loadDatabase()); });
  return state.ready.load();
}

JWLensExifRecord JWLensExif(const std::string& path) {
  namespace d = lens_of_develop_detail;
  if (path.empty()) return {};
  d::ExifCache& cache = d::exifCache();
  {
    // The lock covers the look-up and is released before the file is read, so a slow read does not
    // hold up other paths. Two threads may then read the same path, and the later one simply
    // overwrites the entry.
    std::lock_guard lock(cache.mutex);
    const auto it = cache.entries.find(path);
    if (it != cache.entries.end()) return it->second;
  }
  JWLensExifRecord record = d::readRecord(path);
  std::lock_guard lock(cache.mutex);
  // No entry is singled out for removal: once the map has grown past the limit it is emptied, and
  // the paths are read again when next asked for.
  if (cache.entries.size() > kJWLensExifCacheLimit) cache.entries.clear();
  cache.entries[path] = record;
  return record;
}

JWLensCorrection JWLensProfileFor(const std::string& path, const JWLensSettings& settings,
                                  std::string* lensNameOut, std::string* descriptionOut) {
  // Cleared before the early return, so a caller's old texts do not survive when the correction is
  // off.
  if (lensNameOut) lensNameOut->clear();
  if (descriptionOut) descriptionOut->clear();
  // lensOn is tested first, so a develop without lens correction does not set off the database
  // load.
  if (!settings.lensOn || !JWLensDatabaseReady()) return JWNeutralLensCorrection();
  const JWLensExifRecord exif = JWLensExif(path);
  std::string lens = settings.lensName;
  // A lens named in the settings wins over the match; the match is tried for an empty name when
  // automatic choice is on.
  if (lens.empty() && settings.lensAuto) lens = JWLensDBAutoMatchLens(exif);
  if (lensNameOut) *lensNameOut = lens;
  // Written before the test for an empty lens, so the caller gets a description even when no lens
  // was found.
  if (descriptionOut) *descriptionOut = JWLensDBDisplayText(exif, lens);
  if (lens.empty()) return JWNeutralLensCorrection();
  // Focal length and f-number arrive as 0 when neither reader supplied them.
  return JWLensDBProfile(lens, exif.focalLength, exif.fNumber, JWLensDBCameraCropFactor(exif),
                         settings.distortionScale, settings.vignettingScale,
                         settings.chromaticAberrationScale);
}

void JWLensOfDevelopResetForTest() {
  namespace d = lens_of_develop_detail;
  // Swaps the flag without a lock, so no other thread may be inside JWLensDatabaseReady. Services
  // set through setLensOfDevelopServices stay in place.
  d::databaseState().once = std::make_unique<std::once_flag>();
  d::databaseState().ready.store(false);
  {
    std::lock_guard lock(d::exifCache().mutex);
    d::exifCache().entries.clear();
  }
  d::unreadableLogged().store(false);
}

size_t JWLensExifCacheSizeForTest() {
  namespace d = lens_of_develop_detail;
  std::lock_guard lock(d::exifCache().mutex);
  return d::exifCache().entries.size();
}

} // namespace pm::develop
