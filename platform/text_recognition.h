// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the text written inside a picture with the Tesseract engine, in the languages whose
// recognition data is installed.
//
// One recognition state per process: the installed languages are looked up at the first call, the
// engine (megabytes of language data) is made at the first recognition; neither is made again:
// when no engine could be made (no language installed, its data unreadable), every later call
// reports the same error until the program starts again. Every function may be called from any thread;
// recognitions share the one engine and run one at a time. recognizeText blocks its caller for the whole
// recognition, so it belongs on worker threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::platform {

// Fills languages (when given) with the installed languages as BCP-47 tags, then returns true when
// a language is installed and no engine failed to load; otherwise copies the state's error into
// error (when given) and returns false. It does not make the engine.
bool ocrAvailable(std::string* error = nullptr, std::vector<std::string>* languages = nullptr);

// The recognizer's language tag (before the first recognition, the language it loads first);
// empty when there is no engine.
std::string ocrLanguage();

// Recognises the text of width × height 8-bit RGBA pixels (rows rowBytes apart; the fourth byte is
// ignored), prepared for photographed text: the picture in grey is read three times, as a page at
// its size and as scattered words half as large again under two local thresholds (which follow
// uneven light); when it holds light ink (white words over a busy scene), that ink alone is read
// as scattered words, and each light glyph standing alone is read on its own for a number. Only
// words read with high confidence are kept, as keepsReadWord says, each once. text is emptied
// first; on success it holds the words in reading order joined by one space (empty when the
// picture holds none). The same pixels give the same text on every call. False with error set:
// the state's error, "empty image", "the image is larger than the OCR engine accepts", or the
// engine's failure.
bool recognizeText(const uint8_t* pixels, int32_t width, int32_t height, uint64_t rowBytes, std::string& text,
                   std::string& error);

// The text of a failure of a platform library, shared with the PDF pages: message without its
// trailing carriage returns, line feeds and spaces, then " (code N)"; "code N" alone when the
// trimmed message is empty.
std::string winrtErrorText(std::string_view message, long code);

namespace ocr_detail {

// Whether the engine has been made (for the tests: asking about recognition does not make it).
bool engineLoaded();

// Whether word (one digit or more, nothing else) is a number.
inline bool isNumber(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a word read in a picture is kept: two letters or digits or more (every byte that starts a
// non-ASCII character counts, scripts other than Latin being letters), or one digit besideAWord
// (in a line with a word kept for itself: "June 5"). A single letter, and a single digit with no
// such word beside it, are mostly marks of the scene (a lone light digit is read on its own
// instead, see recognizeText).
inline bool keepsReadWord(std::string_view word, bool besideAWord) {
  int letters = 0, digits = 0;
  for (unsigned char c : word) {
    digits += c >= '0' && c <= '9';
    letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0;
  }
  return letters + digits >= 2 || (digits == 1 && letters == 0 && besideAWord);
}

// Tesseract refuses pictures wider or taller than this (its coordinates are 16-bit).
constexpr int32_t kMaxImageDimension = 32767;

// The BCP-47 tag of a recognition data name ("eng" → "en", "chi_sim" → "zh-Hans", "srp_latn" →
// "sr-Latn", "jpn_vert" → "ja-x-vert"); an unknown three-letter code stays as it is.
std::string languageTagOfDataName(std::string_view name);

// The user's languages in order of preference, as tags: LANGUAGE's list, then the first of
// LC_ALL, LC_MESSAGES and LANG that is set ("de_DE.UTF-8" → "de-DE", "C" and "POSIX" → "en").
std::vector<std::string> userLanguageTags();

// The position in installed (tags) of the recognizer's language: the first user language that is
// installed (the same tag, else the same primary language), else "en", else the first; -1 when
// nothing is installed.
int chooseRecognizerLanguage(const std::vector<std::string>& installed, const std::vector<std::string>& user);

} // namespace ocr_detail

} // namespace pm::platform
