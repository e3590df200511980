// SPDX-License-Identifier: GPL-3.0-or-later
// The readers module's table of its functions.
#include "platform/readers/readers_table.h"

// The loader finds this function by its plain name through dlsym, so extern "C" and the default
// visibility must stay.
extern "C" __attribute__((visibility("default"))) const pm::platform::ReadersTable* pm_platform_readers_table() {
  using namespace pm::platform;
  // Filled by position, so the order must follow the fields of ReadersTable. Being static, it
  // outlives the call.
  static const ReadersTable table = {
      sizeof(ReadersTable),
      &probeMedia,
      &videoFrameAt,
      &embeddedAudioCover,
      &mediaErrorText,
      &videoCodecName,
      &audioCodecName,
      &normalizedRotation,
      &pdfPageCount,
      &renderPdfPage,
      &ocrAvailable,
      &ocrLanguage,
      &recognizeText,
      &winrtErrorText,
      &ocr_detail::languageTagOfDataName,
      &ocr_detail::userLanguageTags,
      &ocr_detail::chooseRecognizerLanguage,
      &ocr_detail::engineLoaded,
  };
  return &table;
}
