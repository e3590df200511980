// SPDX-License-Identifier: GPL-3.0-or-later
// The functions of the readers module (libpm_platform_readers.so): video and audio files read
// with FFmpeg, PDF pages with Poppler, text in pictures with Tesseract. Those libraries bring
// about a hundred and twenty shared libraries with them; loaded with every program and test,
// binding their symbols was most of a start-up. So they live in a module that the first call of
// one of these functions loads (platform/readers_module.cpp), and its table gives the functions.
//
// The module is built from the same sources and is only ever loaded by a program of this build:
// the table's layout is checked by its size, not versioned.
#pragma once

#include "platform/media_frames.h"
#include "platform/pdf_pages.h"
#include "platform/text_recognition.h"

#include <cstddef>

namespace pm::platform {

struct ReadersTable {
  size_t size; // sizeof(ReadersTable) as the module was built

  bool (*probeMedia)(const std::string& path, MediaFacts& facts, std::string* error);
  bool (*videoFrameAt)(const std::string& path, double seconds, double tolerance, VideoFrame& frame,
                       std::string* error);
  bool (*embeddedAudioCover)(const std::string& path, std::string& bytes, std::string* error);
  std::string (*mediaErrorText)(std::string_view message, int code);
  std::string (*videoCodecName)(int codecId, uint32_t codecTag);
  std::string (*audioCodecName)(int codecId);
  int32_t (*normalizedRotation)(int64_t degrees);

  bool (*pdfPageCount)(const std::string& path, int32_t& count, std::string* error);
  bool (*renderPdfPage)(const std::string& path, int32_t pageNumber, int32_t size, vxlib::imageio::Image& image,
                        std::string* error);

  bool (*ocrAvailable)(std::string* error, std::vector<std::string>* languages);
  std::string (*ocrLanguage)();
  bool (*recognizeText)(const uint8_t* pixels, int32_t width, int32_t height, uint64_t rowBytes, std::string& text,
                        std::string& error);
  std::string (*winrtErrorText)(std::string_view message, long code);
  std::string (*languageTagOfDataName)(std::string_view name);
  std::vector<std::string> (*userLanguageTags)();
  int (*chooseRecognizerLanguage)(const std::vector<std::string>& installed, const std::vector<std::string>& user);
  bool (*ocrEngineLoaded)();
};

} // namespace pm::platform

// The module's one exported symbol.
extern "C" const pm::platform::ReadersTable* pm_platform_readers_table();
