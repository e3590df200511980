// SPDX-License-Identifier: GPL-3.0-or-later
// The lens database: the file list, the lazy load and the reading of one lens-database file.
#include "raw/lens_database.h"

#include "foundation/input_file.h"
#include "raw/lens_xml.h"

namespace lens_database_detail {

// Keeps the shared lens database and fills it from its list of XML files. The setters replace the
// folder or file list and empty the lists through clearLoaded, which also resets both load flags
// so that the next load reads again. JWLensDBLoadIfNeeded reads each file whole and passes its
// text to JWLensDBParse. The parser walks the text once, tag by tag, fills one open lens or camera
// and appends it at its closing tag. All of this works on state guarded by the database's mutex.
void clearLoaded(JWLensDatabase& db) {
  db.lenses.clear();
  db.cameras.clear();
  db.loaded = false;
  db.loadAttempted = false;
}

// The camera or lens being read: the fields both have.
struct Names {
  // These point into the parser's own lens or camera, so one code path can fill either; the
  // pointers must not outlive those two objects.
  std::string* maker;
  std::string* model;
  std::string* modelEn;
  float* cropFactor;
};

// Adds at most one calibration point per tag and ignores tags of other names. The values passed
// along with the attribute names equal the defaults of the point types, such as 1 for vr and vb
// and 0 for the other TCA terms.
void readCalibration(const JWLensXmlTag& tag, JWLensDBLens& lens) {
  if (tag.name == "distortion") {
    const auto model = JWLensXmlAttribute(tag, "model");
    if (!model) return;
    JWLensDistortionPoint point;
    point.focal = JWLensXmlFloatAttribute(tag, "focal", 0);
    if (*model == "ptlens") {
      point.model = JWLensDistortionModel::ptlens;
      point.coefficients[0] = JWLensXmlFloatAttribute(tag, "a", 0);
      point.coefficients[1] = JWLensXmlFloatAttribute(tag, "b", 0);
      point.coefficients[2] = JWLensXmlFloatAttribute(tag, "c", 0);
    } else if (*model == "poly5") {
      point.model = JWLensDistortionModel::poly5;
      point.coefficients[0] = JWLensXmlFloatAttribute(tag, "k1", 0);
      point.coefficients[1] = JWLensXmlFloatAttribute(tag, "k2", 0);
    } else if (*model == "poly3") {
      point.model = JWLensDistortionModel::poly3;
      point.coefficients[0] = JWLensXmlFloatAttribute(tag, "k1", 0);
    } else {
      // Leaves before the push_back; otherwise a model of another name would be stored as poly3,
      // the default of the point, with zero coefficients.
      return;
    }
    lens.distortion.push_back(point);
  } else if (tag.name == "tca") {
    JWLensTcaPoint point;
    point.focal = JWLensXmlFloatAttribute(tag, "focal", 0);
    point.vr = JWLensXmlFloatAttribute(tag, "vr", 1);
    point.cr = JWLensXmlFloatAttribute(tag, "cr", 0);
    point.br = JWLensXmlFloatAttribute(tag, "br", 0);
    point.vb = JWLensXmlFloatAttribute(tag, "vb", 1);
    point.cb = JWLensXmlFloatAttribute(tag, "cb", 0);
    point.bb = JWLensXmlFloatAttribute(tag, "bb", 0);
    lens.tca.push_back(point);
  } else if (tag.name == "vignetting") {
    JWLensVignettingPoint point;
    point.focal = JWLensXmlFloatAttribute(tag, "focal", 0);
    point.aperture = JWLensXmlFloatAttribute(tag, "aperture", 0);
    point.distance = JWLensXmlFloatAttribute(tag, "distance", 1000);
    point.k1 = JWLensXmlFloatAttribute(tag, "k1", 0);
    point.k2 = JWLensXmlFloatAttribute(tag, "k2", 0);
    point.k3 = JWLensXmlFloatAttribute(tag, "k3", 0);
    lens.vignetting.push_back(point);
  }
}

} // namespace lens_database_detail

JWLensDatabase& JWLensDBShared() {
  // A function-local static is initialised once even when several threads arrive together, so the
  // mutex exists before anyone can lock it.
  static JWLensDatabase* const database = new JWLensDatabase(); // lives to process exit
  return *database;
}

void JWLensDBSetFolder(const std::string& folder) {
  JWLensDatabase& db = JWLensDBShared();
  std::lock_guard lock(db.mutex);
  // The comparison happens under the lock as well, because another thread may be replacing the
  // string.
  if (folder == db.folder) return;
  db.folder = folder;
  lens_database_detail::clearLoaded(db);
}

void JWLensDBSetFiles(const std::vector<std::string>& files) {
  JWLensDatabase& db = JWLensDBShared();
  std::lock_guard lock(db.mutex);
  if (files == db.files) return;
  db.files = files;
  // Clearing destroys the lens and camera elements, so pointers into the lists are only good while
  // the mutex is held.
  lens_database_detail::clearLoaded(db);
}

void JWLensDBLoadIfNeeded() {
  // Takes no lock itself: the caller already holds the mutex, and std::mutex cannot be locked
  // twice by one thread.
  JWLensDBLoadIfNeeded(JWLensDBShared());
}

void JWLensDBLoadIfNeeded(JWLensDatabase& db) {
  if (db.loaded || db.loadAttempted) return;
  db.loadAttempted = true;
  for (const std::string& path : db.files) {
    pm::InputFile file = pm::InputFile::open(path, nullptr, kJWLensDBMaxFileBytes);
    // One unreadable or empty file does not stop the load; the remaining files are still read.
    if (!file.valid() || file.size() == 0) continue;
    std::string bytes;
    file.readAll(bytes); // a file that shrank while read still gives what was read
    if (!bytes.empty()) JWLensDBParse(bytes, db);
  }
  // Cameras alone do not count as loaded, yet loadAttempted still prevents a second pass over the
  // same files.
  db.loaded = !db.lenses.empty();
}

void JWLensDBParse(std::string_view d, JWLensDatabase& db) {
  bool inLens = false, inCamera = false;
  JWLensDBLens lens;
  JWLensDBCamera camera;
  JWLensXmlTag tag;
  size_t cursor = 0;
  while (cursor < d.size()) {
    // Text between elements is read only to move the cursor past it. Both readers must advance the
    // cursor, or this loop would not end.
    if (d[cursor] != '<') {
      JWLensXmlReadText(d, cursor);
      continue;
    }
    if (!JWLensXmlReadTag(d, cursor, tag)) continue;
    if (tag.name == "lens") {
      if (tag.isClosing) {
        // An element without a plain model is dropped, even if it has an English one. One still
        // open at the end of the text is never appended.
        if (inLens && !lens.model.empty()) db.lenses.push_back(lens);
        inLens = false;
      } else if (!tag.isSelfClosing) {
        // Starting from a fresh object keeps the mounts and calibration points of the previous
        // lens out of this one.
        lens = JWLensDBLens();
        inLens = true;
      }
      continue;
    }
    if (tag.name == "camera") {
      if (tag.isClosing) {
        if (inCamera && !camera.model.empty()) db.cameras.push_back(camera);
        inCamera = false;
      } else if (!tag.isSelfClosing) {
        camera = JWLensDBCamera();
        inCamera = true;
      }
      continue;
    }
    if ((!inLens && !inCamera) || tag.isClosing) continue;
    // If both flags are set, the lens takes the values.
    const lens_database_detail::Names target =
        inLens
            ? lens_database_detail::Names{&lens.maker, &lens.model, &lens.modelEn, &lens.cropFactor}
            : lens_database_detail::Names{&camera.maker, &camera.model, &camera.modelEn, &camera.cropFactor};
    const bool textElement =
        tag.name == "maker" || tag.name == "model" || tag.name == "cropfactor" || tag.name == "mount";
    if (textElement) {
      // The text has to be read now, while the cursor stands just behind the tag. A self-closing
      // tag has no text, and reading on would take the text that follows it.
      const std::string text = tag.isSelfClosing ? std::string() : JWLensXmlReadText(d, cursor);
      const auto lang = JWLensXmlAttribute(tag, "lang");
      const bool english = lang && *lang == "en";
      if (tag.name == "maker") {
        // An English maker replaces whatever was read before, while a plain one only fills an
        // empty field, so the English name wins in either order.
        if (english || target.maker->empty()) *target.maker = text;
      } else if (tag.name == "model") {
        std::string& field = english ? *target.modelEn : *target.model;
        if (field.empty()) field = text;
      } else if (tag.name == "cropfactor") {
        *target.cropFactor = JWLensXmlFloat(text, 0);
      } else if (!text.empty()) {
        if (inLens)
          lens.mounts.push_back(text);
        else
          camera.mount = text;
      }
      continue;
    }
    // Calibration tags count only inside a lens; within a camera they are passed over.
    if (inLens) lens_database_detail::readCalibration(tag, lens);
  }
}
