// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition over one process-wide Tesseract engine.
#include "platform/text_recognition.h"
#include "foundation/text.h"
#include "platform/ocr_light_text.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <exception>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace pm::platform {

namespace ocr_detail {

namespace {

constexpr const char* kNoLanguageText =
    "No OCR language is installed: install a Tesseract language package such as tesseract-ocr-eng.";
constexpr std::string_view kDataSuffix = ".traineddata";

// Recognition data names whose tag is not the three letters themselves.
struct DataNameTag {
  const char* name;
  const char* tag;
};
constexpr DataNameTag kDataNameTags[] = {
    {"afr", "af"}, {"amh", "am"}, {"ara", "ar"}, {"asm", "as"}, {"aze", "az"}, {"bel", "be"}, {"ben", "bn"},
    {"bod", "bo"}, {"bos", "bs"}, {"bre", "br"}, {"bul", "bg"}, {"cat", "ca"}, {"ces", "cs"}, {"chi", "zh"},
    {"cos", "co"}, {"cym", "cy"}, {"dan", "da"}, {"deu", "de"}, {"div", "dv"}, {"dzo", "dz"}, {"ell", "el"},
    {"eng", "en"}, {"epo", "eo"}, {"est", "et"}, {"eus", "eu"}, {"fao", "fo"}, {"fas", "fa"}, {"fin", "fi"},
    {"fra", "fr"}, {"fry", "fy"}, {"gla", "gd"}, {"gle", "ga"}, {"glg", "gl"}, {"guj", "gu"}, {"hat", "ht"},
    {"heb", "he"}, {"hin", "hi"}, {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"}, {"iku", "iu"}, {"ind", "id"},
    {"isl", "is"}, {"ita", "it"}, {"jav", "jv"}, {"jpn", "ja"}, {"kan", "kn"}, {"kat", "ka"}, {"kaz", "kk"},
    {"khm", "km"}, {"kir", "ky"}, {"kor", "ko"}, {"lao", "lo"}, {"lat", "la"}, {"lav", "lv"}, {"lit", "lt"},
    {"ltz", "lb"}, {"mal", "ml"}, {"mar", "mr"}, {"mkd", "mk"}, {"mlt", "mt"}, {"mon", "mn"}, {"mri", "mi"},
    {"msa", "ms"}, {"mya", "my"}, {"nep", "ne"}, {"nld", "nl"}, {"nor", "no"}, {"oci", "oc"}, {"ori", "or"},
    {"pan", "pa"}, {"pol", "pl"}, {"por", "pt"}, {"pus", "ps"}, {"que", "qu"}, {"ron", "ro"}, {"rus", "ru"},
    {"san", "sa"}, {"sin", "si"}, {"slk", "sk"}, {"slv", "sl"}, {"snd", "sd"}, {"spa", "es"}, {"sqi", "sq"},
    {"srp", "sr"}, {"sun", "su"}, {"swa", "sw"}, {"swe", "sv"}, {"tam", "ta"}, {"tat", "tt"}, {"tel", "te"},
    {"tgk", "tg"}, {"tha", "th"}, {"tir", "ti"}, {"ton", "to"}, {"tur", "tr"}, {"uig", "ug"}, {"ukr", "uk"},
    {"urd", "ur"}, {"uzb", "uz"}, {"vie", "vi"}, {"yid", "yi"}, {"yor", "yo"},
};

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::string_view primarySubtag(std::string_view tag) {
  return tag.substr(0, tag.find('-'));
}

} // namespace

std::string languageTagOfDataName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('_'));
  std::string tag(base);
  for (const DataNameTag& entry : kDataNameTags)
    if (base == entry.name) tag = entry.tag;
  // What follows the first "_": a script ("sim", "tra", or a four-letter script code such as
  // "latn"), else a variant kept as a private-use subtag ("vert" for vertical text, "old").
  std::string_view rest = base.size() < name.size() ? name.substr(base.size() + 1) : std::string_view{};
  while (!rest.empty()) {
    const std::string_view part = rest.substr(0, rest.find('_'));
    rest = part.size() < rest.size() ? rest.substr(part.size() + 1) : std::string_view{};
    if (part.empty()) continue;
    if (part == "sim") {
      tag += "-Hans";
    } else if (part == "tra") {
      tag += "-Hant";
    } else if (part.size() == 4 && part != "vert" && tag.find("-x-") == std::string::npos) {
      tag += '-';
      tag += char(part[0] >= 'a' && part[0] <= 'z' ? part[0] - 'a' + 'A' : part[0]);
      for (size_t i = 1; i < part.size(); ++i) tag += lowerAscii(part[i]);
    } else {
      tag += tag.find("-x-") == std::string::npos ? "-x-" : "-";
      tag += part;
    }
  }
  return tag;
}

std::vector<std::string> userLanguageTags() {
  std::vector<std::string> tags;
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view item = rest.substr(0, colon);
      if (!item.empty()) tags.push_back(pm::text::tagFromPosixLocale(item));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      tags.push_back(pm::text::tagFromPosixLocale(value));
      break;
    }
  }
  return tags;
}

int chooseRecognizerLanguage(const std::vector<std::string>& installed,
                             const std::vector<std::string>& user) {
  if (installed.empty()) return -1;
  for (const std::string& wanted : user) {
    for (size_t i = 0; i < installed.size(); ++i)
      if (equalsIgnoringCase(installed[i], wanted)) return int(i);
    for (size_t i = 0; i < installed.size(); ++i)
      if (equalsIgnoringCase(primarySubtag(installed[i]), primarySubtag(wanted))) return int(i);
  }
  for (size_t i = 0; i < installed.size(); ++i)
    if (installed[i] == "en") return int(i);
  return 0;
}

} // namespace ocr_detail

namespace text_recognition_detail {

struct OcrLanguage {
  std::string dataName; // "eng"
  std::string tag;      // "en"
};

// What is installed is looked up once; the engine, whose language data is megabytes, is made at
// the first recognition, not when someone asks whether recognition is possible.
struct OcrState {
  std::string folder;
  std::vector<OcrLanguage> installed;
  std::vector<std::string> languages;
  int chosen = -1;   // the index in installed of the language tried first; -1 without any
  std::string error; // why there is no engine: set before the probe or the load is published
  std::once_flag engineMade;
  std::atomic<int> engineStatus{0};               // 0 not made yet, 1 made, 2 could not be made
  std::unique_ptr<tesseract::TessBaseAPI> engine; // absent when none could be made
  std::string language;
  int32_t maxImageDimension = 0;
  std::mutex engineLock; // Tesseract's engine is not reentrant: recognitions take turns
};

// Tesseract reports through its own message file; the program reports through its results.
void silenceEngineMessages(tesseract::TessBaseAPI& api) {
  api.SetVariable("debug_file", "/dev/null");
  // Leptonica, under the engine, writes its complaints about boxes it clips to standard error.
  setMsgSeverity(L_SEVERITY_NONE);
}

// Tesseract's OpenMP loops spin for their threads; on a busy machine (or beside the program's own
// worker pools) that makes a recognition many times slower. Dynamic thread counts let the runtime
// use no more threads than there are idle processors. Looked up at run time: a Tesseract built
// without OpenMP has no such function, and then there is nothing to adjust.
void matchEngineThreadsToLoad() {
  using SetDynamic = void (*)(int);
  static const SetDynamic setDynamic = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
  if (setDynamic) setDynamic(1); // a per-thread setting: made on every recognising thread
}

// The folder Tesseract reads its data from: TESSDATA_PREFIX when set, else its built-in default.
std::string recognitionDataFolder() {
  tesseract::TessBaseAPI probe;
  silenceEngineMessages(probe);
  // Loading no language only resolves the data folder.
  probe.Init(nullptr, "");
  const char* path = probe.GetDatapath();
  return path ? std::string(path) : std::string();
}

std::vector<OcrLanguage> installedLanguages(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string_view file = entry->d_name;
      if (file.size() <= ocr_detail::kDataSuffix.size() ||
          file.substr(file.size() - ocr_detail::kDataSuffix.size()) != ocr_detail::kDataSuffix)
        continue;
      std::string name(file.substr(0, file.size() - ocr_detail::kDataSuffix.size()));
      if (name == "osd") continue; // script and orientation detection, not a language
      struct stat st {};
      if (stat((folder + "/" + std::string(file)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      names.push_back(std::move(name));
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<OcrLanguage> languages;
  for (std::string& name : names) {
    std::string tag = ocr_detail::languageTagOfDataName(name);
    const bool known =
        std::any_of(languages.begin(), languages.end(), [&](const OcrLanguage& l) { return l.tag == tag; });
    if (!known) languages.push_back({std::move(name), std::move(tag)});
  }
  return languages;
}

void probeState(OcrState& state) {
  state.folder = recognitionDataFolder();
  state.installed = installedLanguages(state.folder);
  for (const OcrLanguage& l : state.installed) state.languages.push_back(l.tag);
  state.chosen = ocr_detail::chooseRecognizerLanguage(state.languages, ocr_detail::userLanguageTags());
  if (state.chosen < 0) state.error = ocr_detail::kNoLanguageText;
}

void loadEngine(OcrState& state) {
  // The chosen language first, then the others in order: the first that loads wins.
  std::vector<size_t> order{size_t(state.chosen)};
  for (size_t i = 0; i < state.installed.size(); ++i)
    if (i != size_t(state.chosen)) order.push_back(i);
  std::string failure;
  for (size_t i : order) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    silenceEngineMessages(*engine);
    const int rc =
        engine->Init(state.folder.c_str(), state.installed[i].dataName.c_str(), tesseract::OEM_DEFAULT);
    if (rc != 0) {
      if (failure.empty())
        failure = winrtErrorText(
            "the language data \"" + state.installed[i].dataName + "\" could not be loaded", rc);
      continue;
    }
    // Photos hold text anywhere, in several blocks: segment the page fully, without script detection.
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    // With recognition data that holds the older classifier too, it would learn from each picture
    // and read the next one differently: every picture is read as if it were the first.
    engine->SetVariable("classify_enable_learning", "0");
    state.engine = std::move(engine);
    state.language = state.installed[i].tag;
    state.maxImageDimension = ocr_detail::kMaxImageDimension;
    return;
  }
  state.error = "The OCR engine could not be created: " + failure;
}

OcrState& ocrState() {
  // Process-wide and never destroyed: a recognition may still run while the process exits.
  static OcrState* const state = [] {
    auto* s = new OcrState;
    try {
      probeState(*s);
    } catch (const std::exception& e) {
      s->chosen = -1;
      s->error = std::string("The OCR engine could not be created: ") + e.what();
    }
    return s;
  }();
  return *state;
}

// The state with its engine made (or its failure known).
OcrState& engineState() {
  OcrState& state = ocrState();
  if (state.chosen < 0) return state;
  std::call_once(state.engineMade, [&state] {
    try {
      loadEngine(state);
    } catch (const std::exception& e) {
      state.engine.reset();
      state.error = std::string("The OCR engine could not be created: ") + e.what();
    }
    if (!state.engine) state.language.clear();
    state.engineStatus.store(state.engine ? 1 : 2, std::memory_order_release);
  });
  return state;
}

std::string trimmed(const char* text);

// How one reading of the picture is made: of the picture in grey or of its light ink alone,
// enlarged by scale (small text reads better a little larger), segmented as a page or as scattered
// words, and made black and white by the engine's global Otsu threshold, Sauvola's local one, or
// Leptonica's tiled Otsu (which follows uneven light across a sign but cuts the strokes of small
// print); the light ink is black and white already.
enum class PassPicture { grey, lightInk };
struct ReadingPass {
  PassPicture picture;
  float scale;
  tesseract::PageSegMode mode;
  int thresholding; // the engine's "thresholding_method": 0 Otsu, 1 tiled Otsu, 2 Sauvola
};
// The light ink alone as scattered words first: white words over grass, water or rock, which every
// threshold of the grey picture cuts out together with the scene around them, so that the grey
// readings of those places come in pieces, and the first reading of a place is the one kept. Then
// the grey picture as a page read as laid out (the lines of a poster keep their order), and as
// scattered words half as large again under the two local thresholds: those find the words on
// coloured, dim or unevenly lit signs and the small print that the page misses; their extra finds
// are mostly shapes of the scene, which the confidence test below removes, and pieces of words
// already read, which the merge drops.
constexpr ReadingPass kReadingPasses[] = {
    {PassPicture::lightInk, 1.0f, tesseract::PSM_SPARSE_TEXT, 0},
    {PassPicture::grey, 1.0f, tesseract::PSM_AUTO, 0},
    {PassPicture::grey, 1.5f, tesseract::PSM_SPARSE_TEXT, 2},
    {PassPicture::grey, 1.5f, tesseract::PSM_SPARSE_TEXT, 1},
};
// A word is kept from a reading at this confidence (0..100) or above: the engine's readings of
// clearly printed words score above 90, its readings of textures and edges mostly below 70.
constexpr float kMinWordConfidence = 80.0f;
// A lone glyph, read on its own, is kept at this confidence or above: one character has no
// neighbours to confirm it.
constexpr float kMinLoneGlyphConfidence = 90.0f;

using ocr_light::PixPtr;

// A word read, with its box in the picture's own pixels.
struct ReadWord {
  std::string text;
  float left = 0, top = 0, right = 0, bottom = 0;
  float area() const { return std::max(0.0f, right - left) * std::max(0.0f, bottom - top); }
};

// The words kept from every reading, in the order first read. Two readings of one place are one
// word: a later reading over more than half of a kept word's box (or a kept word over half of its
// box) is the same place read again, often cut in pieces by another threshold, and the earlier
// reading stays (the readings run from the most to the least trusted).
struct KeptWords {
  std::vector<ReadWord> words;
  void add(ReadWord word) {
    for (ReadWord& kept : words) {
      const float overlap =
          std::max(0.0f, std::min(kept.right, word.right) - std::max(kept.left, word.left)) *
          std::max(0.0f, std::min(kept.bottom, word.bottom) - std::max(kept.top, word.top));
      if (overlap > 0.5f * std::min(kept.area(), word.area())) return;
    }
    words.push_back(std::move(word));
  }
  std::vector<ocr_light::Box> boxes() const {
    std::vector<ocr_light::Box> all;
    for (const ReadWord& word : words) all.push_back({word.left, word.top, word.right, word.bottom});
    return all;
  }
  std::string text() const {
    std::string joined;
    for (const ReadWord& word : words) {
      if (!joined.empty()) joined += ' ';
      joined += word.text;
    }
    return joined;
  }
};

// The pictures the passes read, made once per recognition.
struct PassPictures {
  Pix* grey = nullptr;
  const ocr_light::LightInk* lightInk = nullptr; // null when the picture holds no light ink
};

// One reading of a picture into kept. Called with the engine's lock held; every setting the
// reading depends on is set here, so no reading depends on the one before.
bool readPass(tesseract::TessBaseAPI& engine, const PassPictures& pictures, const ReadingPass& pass,
              int32_t maxDimension, KeptWords& kept, std::string& error) {
  Pix* const picture = pass.picture == PassPicture::grey ? pictures.grey
                       : pictures.lightInk               ? pictures.lightInk->picture.get()
                                                         : nullptr;
  if (!picture) return true;
  const l_int32 longer = std::max(pixGetWidth(picture), pixGetHeight(picture));
  float scale = pass.scale;
  if (maxDimension > 0 && float(longer) * scale > float(maxDimension))
    scale = float(maxDimension) / float(longer);
  if (scale < 1.0f || pixGetDepth(picture) != 8) scale = 1.0f; // read at its size
  PixPtr scaled(scale > 1.0f ? pixScaleGrayLI(picture, scale, scale) : pixClone(picture));
  if (!scaled) {
    error = "the OCR engine could not read the picture: no memory for it";
    return false;
  }
  engine.SetPageSegMode(pass.mode);
  engine.SetVariable("thresholding_method", std::to_string(pass.thresholding).c_str());
  engine.SetImage(scaled.get());
  const int rc = engine.Recognize(nullptr);
  if (rc != 0) {
    engine.Clear();
    error = winrtErrorText("the OCR engine could not read the picture", rc);
    return false;
  }
  // The confident words of each line, kept when the line is whole: a digit alone is kept only
  // beside a word kept for itself.
  std::vector<ReadWord> line;
  const auto keepLine = [&] {
    const bool holdsAWord = std::any_of(
        line.begin(), line.end(), [](const ReadWord& w) { return ocr_detail::keepsReadWord(w.text, false); });
    for (ReadWord& w : line)
      if (ocr_detail::keepsReadWord(w.text, holdsAWord)) kept.add(std::move(w));
    line.clear();
  };
  std::unique_ptr<tesseract::ResultIterator> word(engine.GetIterator());
  if (word && !word->Empty(tesseract::RIL_WORD)) {
    do {
      if (word->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) keepLine();
      std::unique_ptr<char[]> utf8(word->GetUTF8Text(tesseract::RIL_WORD));
      std::string text = trimmed(utf8.get());
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!text.empty() && word->Confidence(tesseract::RIL_WORD) >= kMinWordConfidence &&
          word->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
        line.push_back({std::move(text), float(left) / scale, float(top) / scale, float(right) / scale,
                        float(bottom) / scale});
    } while (word->Next(tesseract::RIL_WORD));
  }
  keepLine();
  engine.Clear();
  return true;
}

// The engine's page layout leaves a glyph that stands alone unread (a house number, a digit on a
// bib): each lone light glyph is read on its own as one line, and a number read there is kept.
bool readLoneGlyphs(tesseract::TessBaseAPI& engine, const PassPictures& pictures, KeptWords& kept,
                    std::string& error) {
  if (!pictures.lightInk) return true;
  for (ocr_light::LoneGlyph& glyph : ocr_light::loneGlyphs(*pictures.lightInk, kept.boxes())) {
    engine.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    engine.SetVariable("thresholding_method", "0");
    engine.SetImage(glyph.picture.get());
    const int rc = engine.Recognize(nullptr);
    if (rc != 0) {
      engine.Clear();
      error = winrtErrorText("the OCR engine could not read the picture", rc);
      return false;
    }
    std::unique_ptr<char[]> utf8(engine.GetUTF8Text());
    const std::string text = trimmed(utf8.get());
    if (engine.MeanTextConf() >= int(kMinLoneGlyphConfidence) && ocr_detail::isNumber(text))
      kept.add({text, glyph.box.left, glyph.box.top, glyph.box.right, glyph.box.bottom});
    engine.Clear();
  }
  return true;
}

std::string trimmed(const char* text) {
  std::string_view s = text ? text : "";
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

} // namespace text_recognition_detail

bool ocr_detail::engineLoaded() {
  return text_recognition_detail::ocrState().engineStatus.load(std::memory_order_acquire) == 1;
}

std::string winrtErrorText(std::string_view message, long code) {
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.remove_suffix(1);
  const std::string codeText = "code " + std::to_string(code);
  if (message.empty()) return codeText;
  return std::string(message) + " (" + codeText + ")";
}

bool ocrAvailable(std::string* error, std::vector<std::string>* languages) {
  text_recognition_detail::OcrState& state = text_recognition_detail::ocrState();
  if (languages) *languages = state.languages;
  // Before the first recognition an installed language is taken to load; once a load has failed
  // the answer is no, with its reason.
  if (state.chosen >= 0 && state.engineStatus.load(std::memory_order_acquire) != 2) return true;
  if (error) *error = state.error;
  return false;
}

std::string ocrLanguage() {
  text_recognition_detail::OcrState& state = text_recognition_detail::ocrState();
  switch (state.engineStatus.load(std::memory_order_acquire)) {
  case 1:
    return state.language;
  case 2:
    return std::string();
  default:
    // The language the engine will try first.
    return state.chosen >= 0 ? state.installed[size_t(state.chosen)].tag : std::string();
  }
}

bool recognizeText(const uint8_t* pixels, int32_t width, int32_t height, uint64_t rowBytes, std::string& text,
                   std::string& error) {
  text.clear();
  text_recognition_detail::OcrState& state = text_recognition_detail::engineState();
  if (!state.engine) {
    error = state.error;
    return false;
  }
  if (!pixels || width <= 0 || height <= 0 || rowBytes < uint64_t(width) * 4) {
    error = "empty image";
    return false;
  }
  if (state.maxImageDimension != 0 && (width > state.maxImageDimension || height > state.maxImageDimension)) {
    error = "the image is larger than the OCR engine accepts";
    return false;
  }
  try {
    // The picture in grey by Leptonica's luminance weights (the engine's own colour-to-grey step
    // reads coloured signs badly), and where its light ink is.
    using text_recognition_detail::PixPtr;
    PixPtr grey(pixCreate(width, height, 8));
    PixPtr light(pixCreate(width, height, 1));
    if (!grey || !light) {
      error = "the OCR engine could not read the picture: no memory for it";
      return false;
    }
    l_uint32* const greyWords = pixGetData(grey.get());
    const l_int32 greyWordsPerLine = pixGetWpl(grey.get());
    l_uint32* const lightWords = pixGetData(light.get());
    const l_int32 lightWordsPerLine = pixGetWpl(light.get());
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* from = pixels + rowBytes * uint64_t(y);
      l_uint32* greyLine = greyWords + size_t(y) * size_t(greyWordsPerLine);
      l_uint32* lightLine = lightWords + size_t(y) * size_t(lightWordsPerLine);
      for (int32_t x = 0; x < width; ++x, from += 4) {
        SET_DATA_BYTE(
            greyLine, x,
            l_uint32(L_RED_WEIGHT * from[0] + L_GREEN_WEIGHT * from[1] + L_BLUE_WEIGHT * from[2] + 0.5f));
        if (std::min({from[0], from[1], from[2]}) >= ocr_light::kLightInk) SET_DATA_BIT(lightLine, x);
      }
    }
    ocr_light::LightInk lightInk;
    if (!ocr_light::findLightInk(light.get(), grey.get(), lightInk)) {
      error = "the OCR engine could not read the picture: no memory for it";
      return false;
    }
    light.reset();
    text_recognition_detail::PassPictures pictures;
    pictures.grey = grey.get();
    // Only a picture with light ink is read for it.
    if (!lightInk.regions.empty()) pictures.lightInk = &lightInk;
    std::string joined;
    {
      std::lock_guard<std::mutex> hold(state.engineLock);
      tesseract::TessBaseAPI& engine = *state.engine;
      text_recognition_detail::matchEngineThreadsToLoad();
      text_recognition_detail::KeptWords kept;
      for (const text_recognition_detail::ReadingPass& pass : text_recognition_detail::kReadingPasses) {
        if (!text_recognition_detail::readPass(engine, pictures, pass, state.maxImageDimension, kept, error))
          return false;
      }
      if (!text_recognition_detail::readLoneGlyphs(engine, pictures, kept, error)) return false;
      joined = kept.text();
    }
    text = std::move(joined);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

} // namespace pm::platform
