// SPDX-License-Identifier: GPL-3.0-or-later
// The vision analysis of one photo, its picture, the checked opening of the two models and the
// relabelling thread.
#include "search/vision_analysis.h"

#include "ai/model_runtime.h"
#include "ai/model_table.h"
#include "cache/multi_resolution_cache.h"
#include "decode/preview_codec.h"
#include "decode/preview_decode.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/path.h"
#include "model/orientation_service.h"
#include "model/prefs_store.h"
#include "platform/text_recognition.h"
#include "search/search_service.h"
#include "search/vision_models.h"

namespace pm::search::vision {

namespace vision_analysis_detail {

using pm::ai::models::Model;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// Replacements for the recogniser, its availability check and the relabelling observer. Users copy
// the function they need under the mutex and call the copy after releasing it, so a slow hook
// blocks nobody and a hook may itself install others.
struct RecognizerHooks {
  std::mutex mutex;
  TextRecognizer recognize;
  std::function<bool()> available;
  std::function<void()> relabelled; // before each photo the labeler relabels
};

RecognizerHooks& recognizerHooks() {
  static RecognizerHooks* const made = new RecognizerHooks(); // lives for the process
  return *made;
}

} // namespace vision_analysis_detail

bool textRecognitionAvailable() {
  using namespace vision_analysis_detail;
  std::function<bool()> available;
  {
    RecognizerHooks& h = recognizerHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    available = h.available;
  }
  return available ? available() : pm::platform::ocrAvailable();
}

namespace vision_analysis_detail {

bool recognize(const Image& picture, std::string& text, std::string& error) {
  TextRecognizer hook;
  {
    RecognizerHooks& h = recognizerHooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    hook = h.recognize;
  }
  if (hook) return hook(picture, text, error);
  return pm::platform::recognizeText(picture.pixels.data(), picture.width, picture.height, picture.rowBytes,
                                     text, error);
}

// Faces are on by default: without a preference store, or with the preference never set, this is
// true, and a stored false alone turns them off.
bool peopleOn() {
  pm::model::PrefsStore* prefs = service::deps().prefs;
  if (!prefs) return true;
  const std::optional<bool> on = prefs->getBool("KQSearchPeopleEnabled");
  return !on || *on;
}

bool isAnalysisPicture(const Image& picture) {
  return picture.width > 0 && picture.height > 0 && !picture.pixels.empty() &&
         picture.format == PixelFormat::rgba8;
}

// The EXIF orientation code of what the sidecar adds to the file's own orientation.
int32_t pendingOrientationCode(const std::string& path) {
  const pm::xmp::XMPOrientation delta = pm::model::SidecarOrientationService::shared().orientationDelta(path);
  static constexpr int32_t kPlain[4] = {1, 6, 3, 8};
  static constexpr int32_t kMirrored[4] = {2, 7, 4, 5};
  // The remainder of a negative number is negative in C++, hence the added 4: -1 quarter turn
  // gives -1, then 3, which selects code 8, or 5 when mirrored. Without it the table would be read
  // out of bounds.
  const int turns = ((delta.quarterTurns % 4) + 4) % 4;
  return delta.mirrored ? kMirrored[turns] : kPlain[turns];
}

std::string cachedLevelOfService(const std::string& path, int32_t level) {
  pm::cache::MultiResolutionCache* cache = service::deps().cache;
  // An empty path makes loadAnalysisPicture skip the level, so without a cache the photo is
  // decoded.
  if (!cache) return {};
  return cache->cachedLevelPath(path, pm::cache::Resolution(level));
}

// One relabelling pass over the store, looped while passes were asked for meanwhile.
void relabel(SearchIndex* store) {
  VisionState& st = visionState();
  for (;;) {
    // Cleared before the language is read: a request that arrives after this point sets it again
    // and gets another pass, even if this one has already copied the old language.
    st.retagAgain = false;
    std::string lang;
    {
      std::lock_guard<std::mutex> lock(st.mutex);
      lang = st.language;
    }
    const std::string id = LabelVocabulary::idText(st.vocabulary);
    // Names what the stored labels were made with. When the store already holds the same key the
    // pass rewrites nothing, so a needless request costs one lookup.
    const std::string key = id + "|" + lang;
    bool cancelled = false;
    if (store->metaValue("labels_state") != key) {
      std::function<void()> observe;
      {
        RecognizerHooks& h = recognizerHooks();
        std::lock_guard<std::mutex> lock(h.mutex);
        observe = h.relabelled;
      }
      // The callback recomputes labels and text from the stored feature print, so no photo is
      // decoded and no model runs. The second callback lets a service stop break the pass off.
      const int32_t n = store->retagAll(
          [&st, &lang, &observe](const std::vector<float>& print,
                                 std::vector<std::pair<std::string, double>>& labels, std::string& text) {
            if (observe) observe();
            labels = LabelVocabulary::score(st.vocabulary, print);
            text = LabelVocabulary::visionText(st.vocabulary, labels, lang);
          },
          [] { return service::isStopped(); });
      // A negative count is taken as a pass broken off. labels_state then keeps its earlier value,
      // so a later request sees a difference and does the work again.
      if (n < 0) {
        cancelled = true;
      } else {
        store->setMetaValue("labels_state", key);
        service::log("search vision: content labels rewritten for " + std::to_string(n) +
                     " photos (vocabulary " + id + ", language " + lang + ")");
      }
    }
    // The exchange takes the request as it tests it, so one request leads to one more pass.
    if (!cancelled && st.retagAgain.exchange(false)) continue;
    // From here retagIfNeeded may start a new thread. The condition below ends this one unless a
    // request is still waiting and nobody else has set retagRunning; its exchange comes last so
    // that a thread that is leaving for another reason does not mark itself as running.
    st.retagRunning = false;
    // A request that came between the check above and the clearing would be lost: take it here.
    if (cancelled || service::isStopped() || !st.retagAgain.load() || st.retagRunning.exchange(true)) return;
  }
}

} // namespace vision_analysis_detail

using namespace vision_analysis_detail;

VisionState& visionState() {
  static VisionState* const made = new VisionState(); // lives for the process
  return *made;
}

// Text depends on the recogniser alone, while faces and similarity also need the runtime
// libraries, a model that is present and no sticky error. With everything at hand the result is 1
// + 2 + 4 = 7; with people switched off it is 5.
int32_t availableParts() {
  VisionState& st = visionState();
  int32_t parts = 0;
  if (!st.ocrDisabled.load() && textRecognitionAvailable()) parts |= kPartText;
  if (!pm::ai::runtimeLibrariesPresent()) return parts;
  bool faceClear = false, similarityClear = false;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    faceClear = st.faceError.empty();
    similarityClear = st.similarityError.empty();
  }
  if (peopleOn() && faceClear && pm::ai::models::isPresent(Model::yunet)) parts |= kPartFaces;
  if (similarityClear && pm::ai::models::isPresent(Model::searchEmbedding)) parts |= kPartSimilarity;
  return parts;
}

std::string cutAtCharacter(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that starts
  // one. With "abcé" (5 bytes) and limit 4, byte 4 is the second half of "é", the cut moves to 3
  // and "abc" remains.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Each wanted part either sets its bit in record.parts or sets later, and one part's trouble does
// not stop the others. Wanting 7 without an installed face model gives parts 5 and the answer
// done, so the caller must read record.parts to learn what was really computed.
int32_t analyzePhoto(const std::string& path, int32_t wanted, SearchVisionRecord& record,
                     std::string& error) {
  using Analysis = SearchIndexer::Config::Analysis;
  if (wanted == 0) return Analysis::retryLater;
  // Media files are refused before any decoding, and as failed rather than retryLater, since
  // another attempt would end the same way.
  if (pm::filetypes::isMediaFile(path)) {
    error = "media file";
    return Analysis::failed;
  }
  // Text is read from the photo's own decode, so that it does not depend on what the cache holds;
  // the other parts then use the same picture.
  Image picture;
  // An empty function in place of the cache lookup makes loadAnalysisPicture go straight to the
  // decoder.
  if (!loadAnalysisPicture(path, picture, (wanted & kPartText) ? CachedLevelPath() : cachedLevelOfService))
    return Analysis::retryLater;
  VisionState& st = visionState();
  // Set when a part could not be computed because of the engine or a model and not because of this
  // photo.
  bool later = false;

  if (wanted & kPartText) {
    std::string text, why;
    if (readPictureText(picture, text, why)) {
      record.ocrText = std::move(text);
      record.parts |= kPartText;
      // Success starts the count again, so failures spread among readable photos never add up to
      // the limit.
      st.ocrFailures = 0;
    } else {
      service::log("search vision: OCR failed on " + pm::path::lastComponent(path) + " — " + why);
      // fetch_add returns the count before this failure. Failures one to four count as the photo's
      // own: text is marked done with nothing recorded. At the fifth, 4 + 1 < 5 is false, so text
      // is switched off and this photo's text part stays open.
      if (st.ocrFailures.fetch_add(1) + 1 < kOcrFailureLimit) {
        record.parts |= kPartText;
      } else {
        st.ocrDisabled = true;
        later = true;
        service::log("search vision: the OCR engine keeps failing — text is not read until the next launch");
      }
    }
  }

  if (wanted & kPartFaces) {
    std::string why;
    pm::ai::ModelSession* model = nullptr;
    {
      // The lock covers the opening, so two threads cannot both open the model. It is released
      // before the model runs, which keeps questions about the state from waiting for an
      // inference; the pointer stays valid because an opened model stays in its field.
      std::lock_guard<std::mutex> lock(st.mutex);
      model = openVisionModel(Model::yunet, st.faceModel, st.faceError, why);
    }
    if (!model) {
      later = true;
    } else {
      int32_t count = 0;
      if (countFaces(*model, picture, count, why)) {
        record.faceCount = count;
        record.parts |= kPartFaces;
      } else {
        std::lock_guard<std::mutex> lock(st.mutex);
        // The fallback text matters: an empty string means no error, and availableParts would go
        // on offering faces after a failure that gave no reason.
        st.faceError = why.empty() ? "the face model failed" : why;
        later = true;
      }
    }
  }

  if (wanted & kPartSimilarity) {
    std::string why;
    pm::ai::ModelSession* model = nullptr;
    {
      std::lock_guard<std::mutex> lock(st.mutex);
      model = openVisionModel(Model::searchEmbedding, st.similarityModel, st.similarityError, why);
    }
    if (!model) {
      later = true;
    } else {
      std::vector<float> print;
      if (embedImage(*model, picture, print, why)) {
        record.featurePrint = std::move(print);
        // Without a loaded vocabulary the feature print is still kept and the part counts as done,
        // only without labels. labelLanguage takes st.mutex, so this must stay outside the locked
        // blocks.
        if (st.vocabulary.labelCount > 0) {
          record.labels = LabelVocabulary::score(st.vocabulary, record.featurePrint);
          record.visionText = LabelVocabulary::visionText(st.vocabulary, record.labels, labelLanguage());
        }
        record.parts |= kPartSimilarity;
      } else {
        std::lock_guard<std::mutex> lock(st.mutex);
        st.similarityError = why.empty() ? "the similarity model failed" : why;
        later = true;
      }
    }
  }

  // Anything completed outranks a part put off, so finished work is returned and not lost to a
  // retry. The failure at the end is reached only when wanted holds none of the three known bits.
  if (record.parts != 0) return Analysis::done;
  if (later) return Analysis::retryLater;
  error = "vision failed";
  return Analysis::failed;
}

bool readPictureText(const Image& picture, std::string& text, std::string& error) {
  text.clear();
  if (!recognize(picture, text, error)) return false;
  // An empty text with a true result is valid: the recogniser worked and found nothing.
  text = cutAtCharacter(std::move(text), kMaxOcrBytes);
  return true;
}

bool readPhotoText(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  Image picture;
  if (!loadAnalysisPicture(path, picture, CachedLevelPath())) {
    error = "the photo cannot be decoded";
    return false;
  }
  return readPictureText(picture, text, error);
}

bool loadAnalysisPicture(const std::string& path, Image& picture) {
  return loadAnalysisPicture(path, picture, cachedLevelOfService);
}

bool loadAnalysisPicture(const std::string& path, Image& picture, const CachedLevelPath& levels) {
  if (levels) {
    // The level that equals the decode size comes first, then the larger one, and the smaller ones
    // only after that. A level that is missing, unreadable or not 8-bit RGBA passes the turn to
    // the next, and to the decoder after the last.
    for (const int32_t level : {1024, 2048, 512, 256}) {
      const std::string file = levels(path, level);
      if (file.empty()) continue;
      Image read;
      if (pm::decode::readPreviewFile(file, read) && isAnalysisPicture(read)) {
        picture = std::move(read);
        return true;
      }
    }
  }
  pm::decode::PreviewRequest request;
  request.path = path;
  request.size = kDecodeSize;
  request.rawMode = 1;
  pm::decode::PreviewResult decoded;
  if (!pm::decode::decodeForPreview(request, decoded) || !isAnalysisPicture(decoded.image)) return false;
  // Only a picture the decoder did not develop is turned here. Code 1 means no change and skips
  // the copy; if the turn fails, the picture is used as decoded.
  if (!decoded.developed) {
    const int32_t code = pendingOrientationCode(path);
    if (code != 1) {
      Image turned;
      if (vxlib::imageio::applyOrientation(decoded.image, code, turned) && isAnalysisPicture(turned)) {
        picture = std::move(turned);
        return true;
      }
    }
  }
  picture = std::move(decoded.image);
  return true;
}

// The caller must hold the state's mutex, since field and stickyError are read and written without
// a lock of their own. The steps run from cheap to costly, and a sticky error ends later calls
// before the runtime or the file is touched again.
pm::ai::ModelSession* openVisionModel(Model model, std::unique_ptr<pm::ai::ModelSession>& field,
                                      std::string& stickyError, std::string& error) {
  if (field) return field.get();
  if (!stickyError.empty()) {
    error = stickyError;
    return nullptr;
  }
  const std::string displayName = pm::ai::models::info(model).displayName;
  const std::string path = pm::ai::models::installedPath(model);
  if (path.empty()) {
    error = displayName + " is not installed"; // not sticky: a download is found next time
    return nullptr;
  }
  std::string why;
  if (!pm::ai::ensureRuntime(&why)) {
    // Both strings are set: error answers this caller, and stickyError answers later ones and
    // withdraws the part in availableParts.
    error = stickyError = why;
    return nullptr;
  }
  // A file that is not the published one is never opened.
  if (!pm::ai::models::checkInstalledFile(model, path, &why)) {
    error = stickyError = why;
    service::log("search vision: " + error);
    return nullptr;
  }
  field = pm::ai::openModel(path, &why);
  if (!field) {
    error = stickyError = displayName + ": " + why;
    service::log("search vision: " + error);
    return nullptr;
  }
  field->displayName = displayName;
  service::log("search vision: " + displayName + " opened on " + field->device);
  return field.get();
}

// Takes the state's mutex, which is not recursive, so it must not be called by code that already
// holds it.
std::string labelLanguage() {
  VisionState& st = visionState();
  std::lock_guard<std::mutex> lock(st.mutex);
  return st.language;
}

void retagIfNeeded() {
  VisionState& st = visionState();
  if (st.vocabulary.labelCount == 0 || service::isStopped()) return;
  SearchIndex* store = service::database();
  if (!store || !store->isOpen()) return;
  // Of several callers at once only one sees false and goes on to start a thread; the others leave
  // a request that the running pass picks up.
  if (st.retagRunning.exchange(true)) {
    st.retagAgain = true;
    return;
  }
  // relabel never takes retagMutex, so waiting for the old thread under it cannot deadlock. The
  // join is required: assigning to a std::thread that is still joinable ends the program.
  std::lock_guard<std::mutex> lock(st.retagMutex);
  if (st.retagThread.joinable()) st.retagThread.join(); // the last pass, which has ended or is ending
  // The thread keeps the bare store pointer, so the store must outlive it; call joinRelabelling
  // before letting the store go.
  st.retagThread = std::thread(relabel, store);
}

// This only waits and does not ask the thread to end. The wait is short once service::isStopped is
// true; otherwise it lasts for the whole pass.
void joinRelabelling() {
  VisionState& st = visionState();
  std::lock_guard<std::mutex> lock(st.retagMutex);
  if (st.retagThread.joinable()) st.retagThread.join();
}

void setTextRecognizerForTesting(TextRecognizer recognize, std::function<bool()> available) {
  RecognizerHooks& h = recognizerHooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.recognize = std::move(recognize);
  h.available = std::move(available);
}

void setRelabelHookForTesting(std::function<void()> hook) {
  RecognizerHooks& h = recognizerHooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.relabelled = std::move(hook);
}

void resetForTesting() {
  // Comes first and without st.mutex: the thread takes that mutex for the language, so joining
  // under it could deadlock, and it reads the vocabulary without a lock, so the reset below must
  // not overlap it.
  joinRelabelling();
  VisionState& st = visionState();
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.faceModel.reset();
    st.similarityModel.reset();
    st.faceError.clear();
    st.similarityError.clear();
    st.language.clear();
  }
  st.facesOffered = false;
  st.ocrFailures = 0;
  st.ocrDisabled = false;
  st.vocabulary = LabelVocabulary();
  st.retagRunning = false;
  st.retagAgain = false;
  setTextRecognizerForTesting({}, {});
  setRelabelHookForTesting({});
}

} // namespace pm::search::vision
