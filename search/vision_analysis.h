// SPDX-License-Identifier: GPL-3.0-or-later
// The search's look at a photo's content: text read from the photo (Tesseract), the faces in it
// and its similarity feature print with content labels (the two vision models); the process-wide
// vision state those share with the set-up's questions; the lazy, checked opening of the two
// models; and the relabelling thread that rewrites every photo's labels when the vocabulary or
// the interface language changes.
//
// availableParts and analyzePhoto run on the indexer's worker, one photo at a time; the questions
// of the set-up run on the UI thread and on the tools' threads. The state's mutex guards the two
// models, their sticky errors and the language; the models' runs happen outside it (an opened
// model is never replaced while the process runs).
#pragma once

#include "ai/model_runtime.h"
#include "ai/model_table.h"
#include "foundation/imageio/image.h"
#include "search/label_vocabulary.h"
#include "search/search_indexer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pm::search::vision {

// The parts of an analysis, as stored in the index's vision_version column.
inline constexpr int32_t kPartText = 1;
inline constexpr int32_t kPartFaces = 2;
inline constexpr int32_t kPartSimilarity = 4;

// Recognised text kept per photo, in bytes (cut at a character boundary).
inline constexpr size_t kMaxOcrBytes = 4000;
// Consecutive recognition failures after which text is not read until the next launch.
inline constexpr int32_t kOcrFailureLimit = 5;
// The longest edge of a photo decoded for the analysis when no cached level serves.
inline constexpr int32_t kDecodeSize = 1024;

struct VisionState {
  std::mutex mutex; // the two models, their errors and language
  std::unique_ptr<pm::ai::ModelSession> faceModel;
  std::unique_ptr<pm::ai::ModelSession> similarityModel;
  std::string faceError; // sticky; empty: none
  std::string similarityError;
  bool facesOffered = false; // UI thread only
  std::atomic<int32_t> ocrFailures{0};
  std::atomic<bool> ocrDisabled{false};
  LabelVocabulary vocabulary; // loaded once before the analysis is installed, then only read
  std::string language;
  std::atomic<bool> retagRunning{false};
  std::atomic<bool> retagAgain{false};
  std::mutex retagMutex;   // retagThread
  std::thread retagThread; // joined before the next one starts and when the service stops
};

// The process's state (made on first use, never destroyed).
VisionState& visionState();

// Whether a text recogniser exists (an OCR language is installed).
bool textRecognitionAvailable();

// The bit set of the parts that can be computed now.
int32_t availableParts();

// Analyses one photo for the wanted parts: done (record filled with what completed),
// retryLater (nothing this photo can help), failed (error names why).
int32_t analyzePhoto(const std::string& path, int32_t wanted, SearchVisionRecord& record, std::string& error);

// The path of a cached level of the photo (256 to 2048 pixels); empty when there is none.
using CachedLevelPath = std::function<std::string(const std::string& path, int32_t level)>;

// The analysis picture, 8-bit RGBA and upright: a cached level (1024, 2048, 512, 256), else the
// photo decoded at 1024 pixels at most (a RAW file from its embedded preview) and turned by what
// its sidecar's orientation adds. The first form asks the service's cache.
bool loadAnalysisPicture(const std::string& path, vxlib::imageio::Image& picture);
bool loadAnalysisPicture(const std::string& path, vxlib::imageio::Image& picture,
                         const CachedLevelPath& levels);

// The text in an analysis picture as the index keeps it: read by the recogniser (the engine's
// readings of a photographed picture, each word kept once and only when read with confidence),
// cut to kMaxOcrBytes at a character boundary. False with error when the recogniser failed.
bool readPictureText(const vxlib::imageio::Image& picture, std::string& text, std::string& error);

// The text in the photo at path, read as the index reads it: the photo itself decoded as the
// analysis picture (never a cached level, whose presence and compression would change what is
// read from one pass to the next), then readPictureText. pmtool ocr and the indexer both come here.
bool readPhotoText(const std::string& path, std::string& text, std::string& error);

// The model, opened once: the installed file is checked against the model table before it is
// opened; a runtime, check or open failure becomes the sticky error. Null with error set.
pm::ai::ModelSession* openVisionModel(pm::ai::models::Model model,
                                      std::unique_ptr<pm::ai::ModelSession>& field, std::string& stickyError,
                                      std::string& error);

// A copy of the label language.
std::string labelLanguage();

// Starts the relabelling thread, or has the running one pass once more.
void retagIfNeeded();
// Waits for the relabelling thread to end (the service is stopping, so it ends within a page).
void joinRelabelling();

// The text recogniser (Tesseract unless a test replaces it): fills text or error.
using TextRecognizer =
    std::function<bool(const vxlib::imageio::Image& picture, std::string& text, std::string& error)>;
// Tests: replaces the recogniser and whether one is available; empty functions restore both.
void setTextRecognizerForTesting(TextRecognizer recognize, std::function<bool()> available = {});
// Tests: called on the relabelling thread before each photo is relabelled; empty removes it.
void setRelabelHookForTesting(std::function<void()> hook);
// Tests: waits for the relabelling thread, then empties the state as at start.
void resetForTesting();

// text cut to at most limit bytes, at a UTF-8 character boundary.
std::string cutAtCharacter(std::string text, size_t limit);

} // namespace pm::search::vision
