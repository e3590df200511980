// SPDX-License-Identifier: GPL-3.0-or-later
// The search vision's start, its answers about which features can run and why not, the two model
// offers and the labels as the inspector shows them.
#include "search/vision_setup.h"

#include "ai/model_download.h"
#include "ai/model_runtime.h"
#include "ai/model_table.h"
#include "foundation/folders.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "model/prefs_store.h"
#include "search/search_service.h"
#include "search/vision_analysis.h"
#include "win/shell/l10n.h"

namespace pm::search {

namespace vision_setup_detail {

using pm::ai::models::Model;

// Lets a caller give its reason and its no in one return statement; a null reason means that only
// the answer is wanted.
bool answerNo(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

// Only a stored false counts as turned off. Without a preferences store, or with the key never
// set, looking for people stays on.
bool peopleTurnedOff() {
  pm::model::PrefsStore* prefs = service::deps().prefs;
  if (!prefs) return false;
  const std::optional<bool> on = prefs->getBool("KQSearchPeopleEnabled");
  return on && !*on;
}

// Without an indexer there is nothing to wake, and the call does nothing.
void kickIndexer() {
  if (SearchIndexer* indexer = service::indexer()) indexer->kick();
}

} // namespace vision_setup_detail

using namespace vision_setup_detail;

namespace vision {

void start(const std::string& vocabularyPath) {
  VisionState& st = visionState();
  const std::string path = vocabularyPath.empty()
                               ? pm::path::join(pm::folders::resources("SearchLabels"), "labels.bin")
                               : vocabularyPath;
  std::string error;
  // A vocabulary that fails to load is only logged; the language hook and the providers are still
  // installed, so the other vision features do not depend on it.
  if (!LabelVocabulary::load(st.vocabulary, path, error))
    service::log("search vision: " + error + ": photos are not labelled by content");
  else
    service::log("search vision: " + std::to_string(st.vocabulary.labelCount) +
                 " content labels (vocabulary " + LabelVocabulary::idText(st.vocabulary) + ")");
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.language = pm::l10n::language();
  }
  // Keeps a second start() from registering a second hook, which would relabel twice at each
  // change of language.
  static bool following = false; // the hook stays for the process
  if (!following) {
    following = true;
    // Captures nothing and fetches the state again when called, because it outlives this call of
    // start().
    pm::l10n::onLanguageChanged([] {
      VisionState& state = visionState();
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.language = pm::l10n::language();
      }
      retagIfNeeded();
    });
  }
  retagIfNeeded();
  // Installed last, when the vocabulary has been tried and the language is set, so an analysis the
  // service asks for finds both in place.
  service::setVisionProviders([] { return availableParts(); },
                              [](const std::string& photo, int32_t wanted, SearchVisionRecord& record,
                                 std::string& why) { return analyzePhoto(photo, wanted, record, why); });
}

} // namespace vision

// The first obstacle found gives the reason: the preference, then the model, then the error
// recorded in faceError.
bool SearchServiceObject::peopleUnavailableReason(std::string* reason) {
  if (peopleTurnedOff())
    return answerNo(reason, pm::l10n::tr("Looking for people is turned off in the search preferences."));
  if (!pm::ai::models::isReady(Model::yunet, reason)) return false;
  vision::VisionState& st = vision::visionState();
  // Held while faceError is tested and copied into reason, so the text cannot change in between.
  std::lock_guard<std::mutex> lock(st.mutex);
  if (!st.faceError.empty()) return answerNo(reason, st.faceError);
  return true;
}

bool SearchServiceObject::labelsUnavailableReason(std::string* reason) {
  if (vision::visionState().vocabulary.labelCount == 0)
    return answerNo(reason,
                    pm::l10n::tr("Photos are not labelled by content: the label vocabulary is missing from "
                                 "this copy of Plovermark."));
  // Labelling needs the similarity model too. Null is passed because the reason given below speaks
  // of labels, not of Find Similar.
  if (similarReady(nullptr)) return true;
  return answerNo(reason,
                  pm::l10n::tr("Searching by content uses the same model as Find Similar: it starts once "
                               "that model is on this PC."));
}

bool SearchServiceObject::ocrUnavailableReason(std::string* reason) {
  // Asked before the languages, so that an engine switched off after failures is not reported as a
  // missing language. The flag is read without the mutex.
  if (vision::visionState().ocrDisabled.load())
    return answerNo(reason,
                    pm::l10n::tr("Text in photos is not being read: the OCR engine keeps failing. It is "
                                 "tried again at the next launch."));
  if (vision::textRecognitionAvailable()) return true;
  return answerNo(reason,
                  pm::l10n::tr("Text in photos is not being read: no OCR language is installed (a Tesseract "
                               "language package such as tesseract-ocr-eng)."));
}

// Goes from the runtime to the model and then to the last recorded error, so the reason names the
// first thing that stands in the way. It takes the state's mutex itself, and a caller must not
// hold it: std::mutex cannot be locked twice by one thread.
bool SearchServiceObject::similarReady(std::string* reason) {
  std::string why;
  if (!pm::ai::runtimeLibrariesPresent(&why))
    return answerNo(reason, pm::l10n::format("%s needs the on-device AI runtime: %s.",
                                             pm::l10n::tr("Find Similar"), why.c_str()));
  // Publication matters only while the model is absent; a copy already on this PC goes on to the
  // next check either way.
  if (!pm::ai::models::isPresent(Model::searchEmbedding) && !pm::ai::models::isPublished(Model::searchEmbedding))
    return answerNo(reason, pm::ai::models::unpublishedMessage(Model::searchEmbedding));
  if (!pm::ai::models::isPresent(Model::searchEmbedding))
    return answerNo(reason,
                    pm::l10n::tr("Find Similar: the visual similarity model is not on this PC yet. It is "
                                 "downloaded once, after you agree, when you choose Find Similar from a "
                                 "photo's menu or from Settings."));
  vision::VisionState& st = vision::visionState();
  std::lock_guard<std::mutex> lock(st.mutex);
  if (!st.similarityError.empty()) return answerNo(reason, st.similarityError);
  return true;
}

// Yes in two cases: the feature already works, or its only obstacle is a model that can be
// downloaded.
bool SearchServiceObject::similarOfferable(std::string* reason) {
  std::string why;
  if (similarReady(&why)) return true;
  // Copied out under the lock, which is released before the model table is asked.
  bool clear = false;
  {
    vision::VisionState& st = vision::visionState();
    std::lock_guard<std::mutex> lock(st.mutex);
    clear = st.similarityError.empty();
  }
  // The conditions stop at the first that fails, so why still holds the reason from similarReady()
  // unless isPublished() was reached. A recorded error blocks the offer, as a download would not
  // be the cure for a model already tried.
  if (pm::ai::runtimeLibrariesPresent() && clear && !pm::ai::models::isPresent(Model::searchEmbedding) &&
      pm::ai::models::isPublished(Model::searchEmbedding, &why))
    return true;
  return answerNo(reason, why);
}

void SearchServiceObject::offerFacesModel(std::function<void(bool installed)> done) {
  // Calling an empty std::function throws, so a missing callback becomes one that does nothing.
  if (!done) done = [](bool) {};
  if (peopleTurnedOff() || pm::ai::models::isPresent(Model::yunet)) {
    // Reports whether the model is there, not whether people are looked for: with the preference
    // off and the model present the answer is true.
    done(pm::ai::models::isPresent(Model::yunet));
    return;
  }
  vision::VisionState& st = vision::visionState();
  if (st.facesOffered) {
    done(false);
    return;
  }
  // Set before the request, so the offer is made once in a process: a call that comes while the
  // first is still open, or after it was declined, gets false at once.
  st.facesOffered = true;
  pm::ai::models::ensureReady(Model::yunet, pm::l10n::tr("Searching for photos with people"),
                              [done = std::move(done)](bool ok, const std::string&) {
                                // The indexer is woken before the caller hears of the success.
                                if (ok) kickIndexer();
                                done(ok);
                              });
}

// Here a model already present is a no, since nothing is left to offer, whereas similarOfferable()
// says yes to a ready one.
bool SearchServiceObject::facesOfferable(std::string* reason) {
  if (peopleTurnedOff())
    return answerNo(reason, pm::l10n::tr("Looking for people is turned off in the search preferences."));
  std::string why;
  if (!pm::ai::runtimeLibrariesPresent(&why)) return answerNo(reason, why);
  if (pm::ai::models::isPresent(Model::yunet))
    return answerNo(reason, pm::l10n::tr("The face model is already on this PC."));
  if (!pm::ai::models::isPublished(Model::yunet))
    return answerNo(reason, pm::ai::models::unpublishedMessage(Model::yunet));
  return true;
}

// Asks only for the model's presence; a missing runtime or a recorded similarityError is left to
// similarReady(). Unlike offerFacesModel(), it makes a new request at each call while the model is
// absent.
void SearchServiceObject::whenSimilarModelReady(std::function<void(bool ready)> done) {
  if (!done) done = [](bool) {};
  if (pm::ai::models::isPresent(Model::searchEmbedding)) {
    done(true);
    return;
  }
  pm::ai::models::ensureReady(Model::searchEmbedding, pm::l10n::tr("Find Similar"),
                              [done = std::move(done)](bool ok, const std::string& message) {
                                if (ok) kickIndexer();
                                // A refusal without a message leaves no line in the log, but done
                                // still hears false.
                                if (!ok && !message.empty())
                                  service::log("search vision: the similarity model was not installed — " +
                                               message);
                                done(ok);
                              });
}

std::string SearchServiceObject::labelsForDisplay(const std::string& label) {
  const vision::LabelVocabulary& vocabulary = vision::visionState().vocabulary;
  if (vocabulary.labelCount == 0) return label;
  const std::string translated =
      vision::LabelVocabulary::translate(vocabulary, label, vision::labelLanguage());
  // A translation that is missing or differs only in case adds nothing: "hotel" with "Hotel" stays
  // "hotel", while "dog" with "Hund" becomes "dog · Hund".
  if (translated.empty() || pm::text::lowercase(translated) == pm::text::lowercase(label)) return label;
  return label + " · " + translated;
}

} // namespace pm::search
