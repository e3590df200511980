// SPDX-License-Identifier: GPL-3.0-or-later
// The vision set-up's answers: why people, content labels, text in photos and Find Similar cannot
// run, the face model's offer (asked once per run; a yes wakes the indexer, which analyses the
// waiting photo with the downloaded model) and the labels as the inspector shows them.
#include "ai/model_runtime.h"
#include "ai/model_table.h"
#include "foundation/crypto.h"
#include "foundation/http_client.h"
#include "model/prefs_store.h"
#include "search/search_service.h"
#include "search/vision_analysis.h"
#include "search/vision_setup.h"
#include "tests/search/labels_file.h"
#include "tests/search/vision_test_support.h"
#include "tests/support/loopback_server.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace pm::search {
namespace {

namespace models = pm::ai::models;
using models::Model;
using testing::stub;

// The name the messages must carry. It is also the prefix of the stored face error and of its log
// line in the download test.
constexpr const char* kFaces = "YuNet face detection (ONNX)";

// Stands in for the native dialogs: every confirmation gets the preset answer, a refusal unless a
// test changes it, and is counted. The count is what shows whether a question was put at all.
struct FakeQuestions : pm::services::NativeWindows {
  bool answer = false;
  int asked = 0;
  bool confirm(const std::string&, const std::string&, const std::string&, bool*) override {
    ++asked;
    return answer;
  }
};

// Runs what is already queued on the default main context and returns once nothing is ready. It
// never blocks, so it does not wait for work still going on in another thread.
void drainUi() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class VisionSetupTest : public testing::VisionServiceTest {
protected:
  // The service gets only a raw pointer to these preferences, so the fixture has to own them for
  // as long as the service may read them. Tests change them through this pointer while the service
  // runs.
  std::unique_ptr<pm::model::MemoryPrefsStore> prefs = pm::model::makeMemoryPrefsStore();
  FakeQuestions questions;

  // The UI thread and the fake dialogs are put in place before the service starts, so that nothing
  // it does can find them absent.
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    pm::services::install(&questions);
    startService(prefs.get());
  }
  // The base class goes first, while the fake dialogs and preferences still exist. The dialogs are
  // then uninstalled because they are a member of this fixture, and the global pointer would
  // otherwise outlive it and dangle in the next test.
  void TearDown() override {
    VisionServiceTest::TearDown();
    pm::ai::setExecutableFolderForTesting("");
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
  }
  // Puts a few bytes where the model file belongs. That is enough for questions that ask whether
  // the model is present, but it could not be opened as a model. The ASSERT leaves only this
  // helper, not the calling test.
  static void install(Model model) {
    ASSERT_TRUE(pm::test::writeFile(models::folder() + "/" + models::info(model).file, "a model"));
  }
  // One label for each way a translation can turn out: different from the label, the same but for
  // its case, and empty. The vectors have 16 values, and the file is written to the test's own
  // folder.
  std::string vocabulary() {
    testing::LabelsFile f;
    f.languages = {"it"};
    f.labels = {{"beach", {"spiaggia"}, std::vector<int8_t>(16, 1)},
                {"Dog", {"dog"}, std::vector<int8_t>(16, 0)},
                {"sky", {""}, std::vector<int8_t>(16, 0)}};
    const std::string path = folder + "/labels.bin";
    EXPECT_TRUE(pm::test::writeFile(path, f.bytes()));
    return path;
  }
};

// Each row arranges one state, asks one question through a member pointer and compares the answer
// and reason. The rows share one running service, so the end of the loop must undo everything a
// row can have set.
TEST_F(VisionSetupTest, EachQuestionSaysWhyItCannotRun) {
  // Used as the executable's folder to make the AI runtime impossible to find, whatever is
  // installed beside the real test program.
  const std::string emptyFolder = pm::test::makeTempDir("no-runtime");
  const std::string similarMissing = "Find Similar: the visual similarity model is not on this PC yet. It is "
                                     "downloaded once, after you agree, "
                                     "when you choose Find Similar from a photo's menu or from Settings.";
  const std::string unpublished = "The CLIP ViT-B/32 image encoder (ONNX) is not published yet: this version "
                                  "of Plovermark cannot download it.";
  // Publishes a model with one tab-separated line: id, host, address, SHA-256 as 64 hex digits,
  // and credit. Nothing is downloaded in this test, so the checksum only needs the right form.
  const auto publish = [](const char* id) {
    models::setSourcesForTesting(std::string(id) + "\tmodel.example\thttps://example.org/model.onnx\t" +
                                 std::string(64, 'a') + "\tcontributors, MIT\n");
  };
  const std::string noVocabulary =
      "Photos are not labelled by content: the label vocabulary is missing from this copy of Plovermark.";
  const std::string labelsWait =
      "Searching by content uses the same model as Find Similar: it starts once that model is on this PC.";
  SearchServiceObject& object = searchServiceObject();
  using Question = bool (SearchServiceObject::*)(std::string*);
  // A reason that starts with '*' need only occur somewhere in the message; others must match in
  // full. For a true answer the reason is ignored and the string must stay as it was.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    Question question;
    bool answer;
    std::string reason; // "" with a true answer: untouched
  } cases[] = {
      {"people off",
       [&] {
         // The model is installed as well, which leaves the preference as the only possible cause.
         prefs->setBool("KQSearchPeopleEnabled", false);
         install(Model::yunet);
       },
       &SearchServiceObject::peopleUnavailableReason, false,
       "Looking for people is turned off in the search preferences."},
      {"face model missing, unpublished", [] {}, &SearchServiceObject::peopleUnavailableReason, false,
       models::unpublishedMessage(Model::yunet)},
      {"face model missing", [&] { publish("yunet-2023mar"); }, &SearchServiceObject::peopleUnavailableReason,
       false, std::string(kFaces) + " is not on this PC yet: it is downloaded the first time it is used."},
      {"face model offerable", [&] { publish("yunet-2023mar"); }, &SearchServiceObject::facesOfferable, true,
       ""},
      {"face model not offerable, unpublished", [] {}, &SearchServiceObject::facesOfferable, false,
       models::unpublishedMessage(Model::yunet)},
      {"face model not offerable, here",
       [&] {
         // Published and already present: presence decides, so there is nothing left to offer.
         publish("yunet-2023mar");
         install(Model::yunet);
       },
       &SearchServiceObject::facesOfferable, false, "The face model is already on this PC."},
      {"face model here", [] { install(Model::yunet); }, &SearchServiceObject::peopleUnavailableReason, true,
       ""},
      {"face model failed",
       [] {
         install(Model::yunet);
         // The file is there, so a plain presence check would say yes. A failure remembered from
         // an earlier analysis overrides that, and its text is passed on unchanged.
         vision::visionState().faceError = "faces broke";
       },
       &SearchServiceObject::peopleUnavailableReason, false, "faces broke"},
      {"similarity model missing, unpublished", [] {}, &SearchServiceObject::similarReady, false,
       models::unpublishedMessage(Model::searchEmbedding)},
      {"similarity model missing", [&] { publish("search-embedding"); }, &SearchServiceObject::similarReady,
       false, similarMissing},
      {"similarity model failed",
       [] {
         install(Model::searchEmbedding);
         vision::visionState().similarityError = "prints broke";
       },
       &SearchServiceObject::similarReady, false, "prints broke"},
      {"similarity model here", [] { install(Model::searchEmbedding); }, &SearchServiceObject::similarReady,
       true, ""},
      {"similarity unpublished", [] {}, &SearchServiceObject::similarOfferable, false, unpublished},
      {"similarity published",
       [] {
         models::setSourcesForTesting("search-embedding\tclip.example\thttps://example.org/clip.onnx\t" +
                                      std::string(64, 'a') + "\tCLIP, MIT\n");
       },
       &SearchServiceObject::similarOfferable, true, ""},
      {"similarity failed, not offerable",
       [] {
         install(Model::searchEmbedding);
         models::setSourcesForTesting("search-embedding\tclip.example\thttps://example.org/clip.onnx\t" +
                                      std::string(64, 'a') + "\tCLIP, MIT\n");
         // The model is published too, yet the remembered failure still wins: a new download is
         // not offered for a model that is here and has failed.
         vision::visionState().similarityError = "prints broke";
       },
       &SearchServiceObject::similarOfferable, false, "prints broke"},
      {"no runtime",
       [&] {
         // With the model in place, the runtime is the one thing missing, so the reason must speak
         // of it and not of a download.
         install(Model::searchEmbedding);
         pm::ai::setExecutableFolderForTesting(emptyFolder);
       },
       &SearchServiceObject::similarReady, false, "*Find Similar needs the on-device AI runtime: "},
      {"no runtime for people",
       [&] {
         install(Model::yunet);
         pm::ai::setExecutableFolderForTesting(emptyFolder);
       },
       &SearchServiceObject::peopleUnavailableReason, false, "*libonnxruntime.so.1"},
      {"no vocabulary, Find Similar ready", [] { install(Model::searchEmbedding); },
       &SearchServiceObject::labelsUnavailableReason, false, noVocabulary},
      {"vocabulary, Find Similar not ready", [&] { vision::start(vocabulary()); },
       &SearchServiceObject::labelsUnavailableReason, false, labelsWait},
      {"vocabulary and Find Similar ready",
       [&] {
         // Labels need both parts. The two rows above take one away each: without a vocabulary the
         // reason names the vocabulary even though Find Similar is ready, and without the model it
         // says that labelling waits for it.
         install(Model::searchEmbedding);
         vision::start(vocabulary());
       },
       &SearchServiceObject::labelsUnavailableReason, true, ""},
      {"no OCR language", [] { vision::setTextRecognizerForTesting({}, [] { return false; }); },
       &SearchServiceObject::ocrUnavailableReason, false,
       "Text in photos is not being read: no OCR language is installed (a Tesseract language package such as "
       "tesseract-ocr-eng)."},
      {"OCR turned off", [] { vision::visionState().ocrDisabled = true; },
       &SearchServiceObject::ocrUnavailableReason, false,
       "Text in photos is not being read: the OCR engine keeps failing. It is tried again at the next "
       "launch."},
  };
  for (const Case& c : cases) {
    c.arrange();
    // A marker that shows whether the question wrote to the string; on success it must not.
    std::string reason = "untouched";
    EXPECT_EQ(c.answer, (object.*c.question)(&reason)) << c.what;
    if (c.answer)
      EXPECT_EQ("untouched", reason) << c.what;
    else if (!c.reason.empty() && c.reason[0] == '*')
      EXPECT_NE(reason.find(c.reason.substr(1)), std::string::npos) << c.what << ": " << reason;
    else
      EXPECT_EQ(c.reason, reason) << c.what;
    // Asked again without a string: the reason is optional, and leaving it out must not change the
    // answer.
    EXPECT_EQ(c.answer, (object.*c.question)(nullptr)) << c.what;
    // Back to the start for the next case.
    vision::joinRelabelling();
    // Comes after the join above, since vision::start can leave a relabelling thread at work that
    // reads the state cleared here. It also drops the errors, recogniser and OCR flag that rows
    // set.
    vision::resetForTesting();
    models::setSourcesForTesting("");
    pm::ai::setExecutableFolderForTesting("");
    prefs->remove("KQSearchPeopleEnabled");
    // Most rows install at most one model, so a file is often absent. With an error code, remove
    // reports trouble there instead of throwing.
    std::error_code error;
    for (Model m : {Model::yunet, Model::searchEmbedding})
      std::filesystem::remove(models::folder() + "/" + models::info(m).file, error);
  }
  // Find Similar offerable while not ready: the published, missing model can be fetched.
  models::setSourcesForTesting("search-embedding\tclip.example\thttps://example.org/clip.onnx\t" +
                               std::string(64, 'a') + "\tCLIP, MIT\n");
  // The two questions are independent: offerable means that a download could be proposed, ready
  // means that the search can run now.
  EXPECT_TRUE(object.similarOfferable(nullptr));
  EXPECT_FALSE(object.similarReady(nullptr));
}

// Walks one run through its states in order: search off, declined, already asked, then installed.
// The order matters, since the single question of the run is spent at the second step and never
// comes back.
TEST_F(VisionSetupTest, TheFaceModelIsOfferedOncePerRunAndNotWhilePeopleSearchIsOff) {
  models::setSourcesForTesting("yunet-2023mar\tfaces.example\thttps://example.org/faces.onnx\t" +
                               std::string(64, 'b') + "\tFaces, MIT\n");
  SearchServiceObject& object = searchServiceObject();
  std::vector<bool> answers;
  auto record = [&answers](bool installed) { answers.push_back(installed); };

  prefs->setBool("KQSearchPeopleEnabled", false);
  object.offerFacesModel(record); // off and missing: no question
  EXPECT_EQ(0, questions.asked);
  // The refused offer above must not have used up the run's one question, or turning the
  // preference on would lead to none.
  prefs->setBool("KQSearchPeopleEnabled", true);
  object.offerFacesModel(record); // declined
  // Lets anything the offer queued on the main context run before the questions and answers are
  // counted.
  drainUi();
  EXPECT_EQ(1, questions.asked);
  object.offerFacesModel(record); // asked already in this run
  // An empty callback is allowed; the offer must check it before calling.
  object.offerFacesModel({});
  EXPECT_EQ(1, questions.asked);
  install(Model::yunet);
  object.offerFacesModel(record); // present: true at once
  // Once the file is present, the answer is true even with the preference off, so presence is
  // looked at first.
  prefs->setBool("KQSearchPeopleEnabled", false);
  object.offerFacesModel(record);
  EXPECT_EQ(1, questions.asked);
  // One entry per call that passed record: off, declined, asked already, present, and present
  // while off. The call with the empty callback adds none.
  EXPECT_EQ((std::vector<bool>{false, false, false, true, true}), answers);
}

// Runs the whole path: a photo is indexed while no analysis is possible, the model is accepted and
// downloaded from a local HTTPS server, and the indexer returns to the same photo without being
// told about it again.
TEST_F(VisionSetupTest, AYesToTheFaceModelWakesTheIndexerForTheWaitingPhoto) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string photo = folder + "/people.jpg";
  std::string output;
  // A plain grey picture is enough, because the analysis only has to reach the opening of the
  // model, not find a face.
  ASSERT_EQ(0, pm::test::run({"convert", "-size", "64x48", "xc:#808080", photo}, &output)) << output;
  pm::test::allowLoopbackNetwork();
  std::string error;
  const std::optional<pm::test::TestCertificate> certificate = pm::test::makeTestCertificate(&error);
  ASSERT_TRUE(certificate) << error;
  // The client is told to accept the very certificate the server presents; without this the HTTPS
  // download would fail before a byte arrived.
  pm::net::setTestCertificateAuthority(certificate->certificateFile);
  pm::test::LoopbackOptions options;
  options.certificateFile = certificate->certificateFile;
  options.keyFile = certificate->keyFile;
  pm::test::LoopbackServer server(options);
  ASSERT_TRUE(server.running()) << server.error();
  // The published bytes are no model: the analysis that opens them fails, which shows it ran.
  std::string bytes(size_t(models::info(Model::yunet).sizeBytes), '\0');
  // A repeating pattern of 7, 138, 13 and so on. The length is the one in the model table and the
  // checksum published below is taken from these same bytes, so the download passes its checks
  // although the content is no model.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + 7) & 0xFF);
  models::setSourcesForTesting("yunet-2023mar\tfaces.example\t" + server.url("/yunet.onnx") + "\t" +
                               pm::crypto::sha256Hex(bytes) + "\tFaces, MIT\n");
  ASSERT_TRUE(server.answer("/yunet.onnx", pm::test::LoopbackReply::text(bytes)));
  vision::setTextRecognizerForTesting({}, [] { return false; }); // nothing to analyse before the download
  vision::start(folder + "/no-labels.bin");
  SearchIndexer& indexer = *service::indexer();
  indexer.discover({stub(photo, 1000, 10, folder)}, folder);
  indexer.waitUntilIdle();
  std::optional<SearchImageRow> row = service::database()->imageRow(photo);
  ASSERT_TRUE(row);
  EXPECT_EQ(kStageMetadata, row->stages);
  // With no text recogniser, no models and no vocabulary, no part can run. The photo therefore
  // stops at the metadata stage and is left waiting.
  EXPECT_EQ(0, service::visionParts());

  // Must be set before the offer, as the fake dialog returns its current value when asked.
  questions.answer = true;
  // The callback writes to these locals by reference, so the test has to wait for it before
  // leaving their scope.
  bool answered = false, installed = false;
  searchServiceObject().offerFacesModel([&](bool ok) {
    answered = true;
    installed = ok;
  });
  ASSERT_TRUE(pm::test::eventually([&] {
    // The answer arrives through the main context, which nobody else runs here. Each try handles
    // what is ready without blocking and stops as soon as the answer is in; eventually repeats it
    // while the download is still going on.
    while (!answered && g_main_context_iteration(nullptr, FALSE)) {
    }
    return answered;
  }));
  EXPECT_TRUE(installed);
  EXPECT_EQ(1, questions.asked);
  // The answer only reports the installation. The analysis it sets off runs in the indexer, so its
  // error can be read only once that is idle again.
  indexer.waitUntilIdle();
  const std::string faceError = vision::visionState().faceError;
  // rfind with position 0 tests for a prefix. The error can come only from an attempt to open the
  // downloaded bytes, so it proves that the waiting photo was taken up again.
  EXPECT_EQ(0u, faceError.rfind(std::string(kFaces) + ": ", 0)) << faceError;
  EXPECT_EQ(1u, log.containing("search vision: " + std::string(kFaces) + ": ").size());
}

TEST_F(VisionSetupTest, ALabelIsShownWithItsTranslationWhenItDiffers) {
  EXPECT_EQ("beach", searchServiceObject().labelsForDisplay("beach")); // no vocabulary
  pm::l10n::setLanguage("it");
  vision::start(vocabulary());
  EXPECT_EQ(1u, log.containing("search vision: 3 content labels (vocabulary 00c0ffee)").size());
  // A second name is added only if it tells the reader something: "dog" differs from "Dog" just in
  // case, sky's translation is empty, and a label outside the vocabulary is shown as it came.
  struct Case {
    const char* label;
    const char* shown;
  } cases[] = {{"beach", "beach · spiaggia"}, {"Dog", "Dog"}, {"sky", "sky"}, {"unknown", "unknown"}};
  for (const Case& c : cases) EXPECT_EQ(c.shown, searchServiceObject().labelsForDisplay(c.label)) << c.label;
  // The file holds only an Italian column, so in English the label stands alone. The change takes
  // effect without loading the vocabulary again.
  pm::l10n::setLanguage("en");
  EXPECT_EQ("beach", searchServiceObject().labelsForDisplay("beach"));
}

TEST_F(VisionSetupTest, AMissingVocabularyIsLoggedAndTheAnalysisIsInstalled) {
  EXPECT_EQ(0, service::visionParts());
  // Makes text recognition available, so that one part can run without any model or vocabulary.
  vision::setTextRecognizerForTesting({}, [] { return true; });
  vision::start(folder + "/absent/labels.bin");
  EXPECT_EQ(1u, log.containing(": photos are not labelled by content").size());
  // Masked to the text bit, as only that part is of interest: the missing vocabulary costs the
  // labels but must not keep the rest of the analysis from being installed.
  EXPECT_EQ(vision::kPartText, service::visionParts() & vision::kPartText);
}

} // namespace
} // namespace pm::search
